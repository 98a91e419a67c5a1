/*
 * Falls back to converting sanitized text when exact UTF-16 is missing.
 */
#include "module_path.h"

#include "text_convert.h"

namespace trelkin::host {

Utf16String NameForCheck(const PathArgument& path) {
  if (path.wide) return *path.wide;
  // If even this conversion fails, the name is empty.
  return Utf8ToUtf16(SanitizeUtf8(path.text)).value_or(Utf16String());
}

}  // namespace trelkin::host
