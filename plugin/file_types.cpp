#include "file_types.h"

namespace trelkin {

const FileType kFileTypeTable[kFileTypeCount] = {
    {TRELKIN_TEXT("mod"), TRELKIN_TEXT("ProTracker Module (*.MOD)")},
    {TRELKIN_TEXT("it"), TRELKIN_TEXT("Impulse Tracker Module (*.IT)")},
    {TRELKIN_TEXT("s3m"), TRELKIN_TEXT("ScreamTracker III Module (*.S3M)")},
    {TRELKIN_TEXT("xm"), TRELKIN_TEXT("FastTracker II Module (*.XM)")},
};

namespace {

Utf16Char LowerAscii(Utf16Char c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<Utf16Char>(c - u'A' + u'a') : c;
}

bool EqualsIgnoringAsciiCase(const Utf16Char* a, const Utf16Char* b) {
  for (; *a && *b; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

int HasModuleExtension(const Utf16Char* path) {
  if (!path) return kSlotFailed;
  const std::size_t n = Utf16Length(path);
  if (n == 0) return kSlotFailed;
  // The last dot of the whole path, directories included: the content decides later.
  std::size_t dot = n;
  for (std::size_t i = n; i-- > 0;) {
    if (path[i] == u'.') {
      dot = i;
      break;
    }
  }
  if (dot == n) return kSlotFailed;

  constexpr std::size_t kMaxExtension = 20;
  Utf16Char extension[kMaxExtension + 1];
  std::size_t length = 0;
  for (std::size_t i = dot + 1; i < n && length < kMaxExtension; ++i) extension[length++] = path[i];
  extension[length] = 0;

  // At most one row can match, so the table's listing order does for the comparison.
  for (const FileType& type : kFileTypeTable) {
    if (EqualsIgnoringAsciiCase(extension, type.extension)) return kSlotSucceeded;
  }
  return kSlotFailed;
}

}  // namespace trelkin
