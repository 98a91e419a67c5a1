/*
 * Converts single code points to and from UTF-8 without allocating; the decoder answers malformed
 * input with 0 and leaves *cp untouched.
 */
#include "utf8.h"

namespace trelkin {

std::size_t EncodeUtf8(char32_t cp, char (&bytes)[4]) {
  if (cp < 0x80) {
    bytes[0] = static_cast<char>(cp);
    return 1;
  }
  static constexpr unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  const std::size_t length = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  // Fills from the last byte back, leaving the lead's bits in cp: U+20AC gives AC, 82, then E2.
  for (std::size_t i = length - 1; i > 0; --i, cp >>= 6) bytes[i] = static_cast<char>(0x80 | (cp & 0x3F));
  bytes[0] = static_cast<char>(kLead[length] | cp);
  return length;
}

std::size_t DecodeUtf8(std::string_view text, char32_t* cp, bool surrogatesAllowed) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  // The size check keeps the loop below from reading past text.
  if (length == 0 || text.size() < length) return 0;
  // Keeps the lead's payload bits: for three bytes the mask is 0x0F, so E2 gives 2.
  char32_t value = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // The shortest form is the only one: an overlong sequence could smuggle a "/" or a NUL.
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (value < kLeast[length] || value > 0x10FFFF || (surrogate && !surrogatesAllowed)) return 0;
  *cp = value;
  return length;
}

}  // namespace trelkin
