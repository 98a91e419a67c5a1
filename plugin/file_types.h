#pragma once
// The file types the host lists, and the extension test it asks of every path.

#include <cstddef>

#include "utf16.h"

namespace trelkin {

struct FileType {
  const Utf16Char* extension;
  const Utf16Char* description;
};

inline constexpr std::size_t kFileTypeCount = 4;
extern const FileType kFileTypeTable[kFileTypeCount];

// 1 when the text after the path's last dot, at most 20 units, is a known extension.
int HasModuleExtension(const Utf16Char* path);

}  // namespace trelkin
