/*
 * Loads shared libraries on Windows and finds the plug-in's default path. Callers pass and receive
 * UTF-8 while the system calls take UTF-16, so Widen converts on the way in and Narrow on the way
 * out. The program's own folder is tried before the build path.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "library.h"
#include "plugin_host.h"

namespace trelkin::host {
namespace {

std::wstring Widen(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  // An empty string still counts its terminator, so 0 means the conversion failed.
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
  wide.resize(static_cast<std::size_t>(n) - 1);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], n, nullptr, nullptr);
  // Drops the terminator, which n counts.
  utf8.resize(static_cast<std::size_t>(n) - 1);
  return utf8;
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string* error) {
  HMODULE library = LoadLibraryW(Widen(path).c_str());
  if (!library && error) {
    *error = "cannot load plug-in " + path + " (error " + std::to_string(GetLastError()) + ")";
  }
  return library;
}

void* FindExport(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string DefaultPluginPath() {
  std::vector<wchar_t> self(MAX_PATH);
  DWORD n;
  // A result equal to the buffer size means the path was cut, so the buffer doubles, 260 to 520
  // and on, until it fits.
  while ((n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) == self.size()) {
    self.resize(self.size() * 2);
  }
  std::wstring dir(self.data(), n);
  // Cuts after the last separator of either kind, so the file name can follow directly.
  dir.erase(dir.find_last_of(L"\\/") + 1);
  const std::wstring beside = dir + L"trelkin.dll";
  if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return Narrow(beside);
  return TRELKIN_BUILD_PLUGIN_PATH;
}

}  // namespace trelkin::host
