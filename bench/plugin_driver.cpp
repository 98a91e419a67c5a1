#include "plugin_driver.h"

namespace trelkin::bench {

U16String ToUtf16(const std::string& utf8) {
  U16String out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = s[i];
    std::size_t len;
    char32_t cp;
    char32_t min;
    if (lead < 0x80) {
      len = 1, cp = lead, min = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
      return {};
    }
    if (i + len > size) return {};
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return {};
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0) return {};
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<Utf16Char>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<Utf16Char>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<Utf16Char>(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace trelkin::bench
