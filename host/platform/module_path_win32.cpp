// Module paths on Windows: the argument's UTF-16, as the system passed it (the plug-in
// reaches a name the ANSI code page can't spell through its short name); standard input
// is copied to a temporary file first, deleted at the end.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "module_path.h"

namespace trelkin::host {
namespace {

// Standard input copied to a new temporary file: its name, or nothing after saying why
// in *why.
std::optional<Utf16String> CopyStandardInput(std::string* why) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"trk", 0, name) == 0) {
    *why = "cannot copy standard input: no temporary file could be made";
    return std::nullopt;
  }
  const int fd = _wopen(name, _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    *why = "cannot copy standard input: " + std::string(std::strerror(errno));
    _wunlink(name);
    return std::nullopt;
  }
  _setmode(_fileno(stdin), _O_BINARY);
  char buffer[65536];
  bool ok = true;
  for (int n; ok && (n = _read(_fileno(stdin), buffer, sizeof buffer)) != 0;) {
    ok = n > 0 && _write(fd, buffer, static_cast<unsigned>(n)) == n;
  }
  if (_close(fd) != 0 || !ok) {
    *why = "cannot copy standard input: " + std::string(std::strerror(errno));
    _wunlink(name);
    return std::nullopt;
  }
  return Utf16String(name);
}

}  // namespace

std::unique_ptr<ModulePath> ModulePath::For(const PathArgument& path, std::string* why) {
  std::unique_ptr<ModulePath> module(new ModulePath);
  if (path.text == "-") {
    const std::optional<Utf16String> copy = CopyStandardInput(why);
    if (!copy) return nullptr;
    module->wide_ = module->temporary_ = *copy;
    return module;
  }
  if (!path.wide) {
    *why = kNotUtf8;
    return nullptr;
  }
  module->wide_ = *path.wide;
  return module;
}

ModulePath::~ModulePath() {
  if (!temporary_.empty()) _wunlink(temporary_.c_str());
}

}  // namespace trelkin::host
