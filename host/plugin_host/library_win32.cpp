// Shared libraries on Windows: LoadLibraryW, by the path's UTF-16.

#include <windows.h>

#include <string>

#include "library.h"

namespace trelkin::host {
namespace {

std::wstring Widen(const std::string& utf8) {
  // The length -1 makes the count include the terminating zero, so even an empty path gives 1 and
  // 0 means the conversion failed.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
  // Drops the terminator the call wrote: "a.dll" gives n = 6, and 5 characters stay.
  wide.resize(static_cast<std::size_t>(n) - 1);
  return wide;
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string* error) {
  HMODULE library = LoadLibraryW(Widen(path).c_str());
  if (!library && error) {
    *error = "cannot load plug-in " + path + " (error " + std::to_string(GetLastError()) + ")";
  }
  return library;
}

// GetProcAddress gives a null pointer for a missing name, which Load tests for.
void* FindExport(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace trelkin::host
