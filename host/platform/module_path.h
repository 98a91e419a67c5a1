#pragma once
// A module's path as the plug-in takes it: UTF-16, in a buffer of 260 units. A path the
// plug-in can't take as it is, natively one that isn't UTF-8 or is longer than that
// buffer, is opened here and handed over as a short path naming the open file
// (/proc/self/fd/N); standard input, "-", is copied to a private temporary file first,
// as the plug-in opens paths. One implementation per system.

#include <memory>
#include <string>

#include "platform.h"

namespace trelkin::host {

// Why a path that has no UTF-16 form is refused, in the words of a message.
inline constexpr const char* kNotUtf8 = "the path is not valid UTF-8, so it has no UTF-16 form to pass on";

class ModulePath {
 public:
  // The path for the plug-in, or nullptr with the reason in *why (a look at the file: it
  // is missing, a folder, a FIFO...).
  static std::unique_ptr<ModulePath> For(const PathArgument& path, std::string* why);
  // Closes what was opened, and deletes a copy of standard input.
  ~ModulePath();
  ModulePath(const ModulePath&) = delete;
  ModulePath& operator=(const ModulePath&) = delete;

  const Utf16Char* wide() const { return wide_.c_str(); }

 private:
  ModulePath() = default;
  Utf16String wide_;
  int fd_ = -1;            // the file opened here, when it is handed over as such
  Utf16String temporary_;  // Windows: the copy of standard input, deleted at the end
};

// The name IsValidFile is asked about, which it judges by the extension alone: the path's
// own, or natively, for a name that isn't UTF-8, the name with each ill-formed sequence
// shown as U+FFFD, which keeps the extension.
Utf16String NameForCheck(const PathArgument& path);

}  // namespace trelkin::host
