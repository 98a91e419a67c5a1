// The DLL entry: the module handle is kept for the options dialog's resources, and the
// entry points' lock lives exactly as long as the DLL is loaded.

#include <windows.h>

#include "entry_lock.h"
#include "module_handle.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  trelkin::KeepModuleHandle(instance);
  if (reason == DLL_PROCESS_ATTACH) trelkin::CreateEntryLock();
  if (reason == DLL_PROCESS_DETACH) trelkin::DestroyEntryLock();
  return TRUE;
}
