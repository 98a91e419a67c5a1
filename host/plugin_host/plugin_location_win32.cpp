// The plug-in's place on Windows: beside the program, whose path the system gives in
// UTF-16, handed on in UTF-8 like every other path.

#include <windows.h>

#include <string>
#include <vector>

#include "plugin_location.h"

namespace trelkin::host {
namespace {

std::string Narrow(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], n, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(n) - 1);
  return utf8;
}

}  // namespace

std::string DefaultPluginPath() {
  std::vector<wchar_t> self(MAX_PATH);
  DWORD n;
  while ((n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) == self.size()) {
    self.resize(self.size() * 2);
  }
  std::wstring dir(self.data(), n);
  dir.erase(dir.find_last_of(L"\\/") + 1);
  const std::wstring beside = dir + L"trelkin.dll";
  if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return Narrow(beside);
  return TRELKIN_BUILD_PLUGIN_PATH;
}

}  // namespace trelkin::host
