/*
 * Converts text between UTF-8 and UTF-16 and escapes it for JSON, terminals and line-based output.
 * Each direction has one shared worker, whose flag decides whether lone surrogates survive: strict
 * callers get nothing or U+FFFD, lossless ones the same units back. UTF-8 is decoded one code
 * point at a time, and a decoded length of zero marks ill-formed input, which ends a conversion
 * but is only replaced when sanitizing. The escapers work byte by byte and don't check that the
 * text is well-formed.
 */
#include "text_convert.h"

#include <cstdint>
#include <cstdio>

#include "utf8.h"

namespace trelkin::host {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

void AppendUtf8(char32_t cp, std::string& out) {
  char bytes[4];
  out.append(bytes, EncodeUtf8(cp, bytes));
}

std::optional<Utf16String> ToUtf16(std::string_view utf8, bool surrogates) {
  Utf16String out;
  // UTF-16 never needs more units than UTF-8 has bytes: four bytes make two units, shorter
  // sequences one.
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t cp;
    const std::size_t length = DecodeUtf8(utf8, &cp, surrogates);
    if (length == 0) return std::nullopt;
    utf8.remove_prefix(length);
    if (cp >= 0x10000) {
      // Twenty bits are left, ten for each half: U+1F600 leaves 0xF600, which gives 0xD83D and
      // 0xDE00.
      cp -= 0x10000;
      out += static_cast<Utf16Char>(0xD800 + (cp >> 10));
      out += static_cast<Utf16Char>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<Utf16Char>(cp);
    }
  }
  return out;
}

// Reads at most maxUnits units, stopping at a NUL when nulEnds; a lone surrogate is
// kept as its own code point or replaced by U+FFFD.
std::string ToUtf8(const Utf16Char* text, std::size_t maxUnits, bool nulEnds, bool keepSurrogates) {
  std::string out;
  for (std::size_t i = 0; i < maxUnits && (text[i] || !nulEnds); ++i) {
    char32_t cp = static_cast<std::uint16_t>(text[i]);
    // The bound on i + 1 keeps a high surrogate in the last unit from reading past the end; it
    // then counts as lone.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < maxUnits) {
      const char32_t next = static_cast<std::uint16_t>(text[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(IsSurrogate(cp) && !keepSurrogates ? kReplacement : cp, out);
  }
  return out;
}

}  // namespace

std::optional<Utf16String> Utf8ToUtf16(std::string_view utf8) { return ToUtf16(utf8, false); }

std::string Utf16ToUtf8Lossless(const Utf16String& text) { return ToUtf8(text.data(), text.size(), false, true); }

std::optional<Utf16String> Utf8ToUtf16Lossless(std::string_view utf8) { return ToUtf16(utf8, true); }

std::string Utf16ToUtf8(const Utf16Char* text, std::size_t maxUnits) {
  return ToUtf8(text, maxUnits, true, false);
}

std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    char32_t cp;
    const std::size_t length = DecodeUtf8(text, &cp);
    if (length == 0) {
      AppendUtf8(kReplacement, out);
      // Only one byte is skipped, so that a valid character right behind a bad byte is still
      // found; a longer bad stretch can give several U+FFFD.
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

std::string JsonString(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative
        // and taken for control characters.
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string EscapeForTerminal(std::string_view utf8) {
  std::string out;
  char escape[8];
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      out += escape;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string EscapeLineBreaks(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace trelkin::host
