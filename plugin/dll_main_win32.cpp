// The DLL entry: the module handle is kept for the options dialog's resources.

#include <windows.h>

#include "module_handle.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
  trelkin::KeepModuleHandle(instance);
  return TRUE;
}
