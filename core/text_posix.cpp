// Text conversion where there is no ANSI code page: paths become UTF-8, and titles are
// read as UTF-8 when they are valid UTF-8 and as Windows-1252 otherwise, the code page
// that most trackers' files were written in, so that no title is lost.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "text.h"
#include "utf8.h"

namespace trelkin {
namespace {

bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Appends the UTF-8 form of cp; false when it doesn't fit in out[0..limit).
bool PutUtf8(char32_t cp, char* out, std::size_t limit, std::size_t& n) {
  char bytes[4];
  const std::size_t len = EncodeUtf8(cp, bytes);
  if (n + len > limit) return false;
  std::memcpy(out + n, bytes, len);
  n += len;
  return true;
}

bool IsUtf8(std::string_view s) {
  for (char32_t cp; !s.empty();) {
    const std::size_t len = DecodeUtf8(s, &cp);
    if (len == 0) return false;
    s.remove_prefix(len);
  }
  return true;
}

// Windows-1252's 0x80..0x9F; its five unassigned bytes map to the C1 controls, as
// Windows itself maps them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

bool PathToNarrow(const Utf16Char* path, char (&narrow)[kPathBytes]) {
  std::memset(narrow, 0, sizeof narrow);
  std::size_t n = 0;
  for (std::size_t i = 0; path[i] != 0; ++i) {
    char32_t cp = path[i];
    if (IsHigh(cp) && IsLow(path[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (path[i + 1] - 0xDC00);
      ++i;
    } else if (IsHigh(cp) || IsLow(cp)) {
      return false;  // a lone surrogate names no file; never guess another
    }
    // Keep one byte for the terminator.
    if (!PutUtf8(cp, narrow, kPathBytes - 1, n)) return false;
  }
  return true;
}

bool TitleToUtf16(const char* title, Utf16Char* text, std::size_t capacity) {
  if (capacity == 0) return true;
  std::string_view rest(title);
  const bool utf8 = IsUtf8(rest);
  const std::size_t limit = capacity - 1;  // room for the terminator
  std::size_t n = 0;
  while (!rest.empty()) {
    char32_t cp = 0;
    const auto byte = static_cast<unsigned char>(rest.front());
    if (utf8) {
      rest.remove_prefix(DecodeUtf8(rest, &cp));
    } else {
      cp = (byte >= 0x80 && byte < 0xA0) ? kCp1252High[byte - 0x80] : byte;
      rest.remove_prefix(1);
    }
    if (cp >= 0x10000) {
      if (n + 2 > limit) break;  // never cut a pair in half
      cp -= 0x10000;
      text[n++] = static_cast<Utf16Char>(0xD800 + (cp >> 10));
      text[n++] = static_cast<Utf16Char>(0xDC00 + (cp & 0x3FF));
    } else {
      if (n + 1 > limit) break;
      text[n++] = static_cast<Utf16Char>(cp);
    }
  }
  text[n] = 0;
  return true;
}

}  // namespace trelkin
