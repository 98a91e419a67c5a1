// The plug-in's text handling on any UTF-16: the extension test (IsValidFile), the file
// type slots, the path conversion DUMB's file names go through, and the title conversion
// back. Input: a flag byte, then UTF-16LE units; lone surrogates and NULs included.
// Each text is passed in a buffer that ends right after its terminator, so that ASan sees
// any read past it; the flag byte decides whether NULs inside the text are kept.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_types.h"
#include "fuzz_support.h"
#include "text.h"

namespace trelkin::fuzz {
namespace {

constexpr std::size_t kTextUnits = 260;  // the host's buffers for names and file types

bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// What IsValidFile must answer: whether the text after the last dot, compared without
// ASCII case, is one of the four extensions.
int ClaimedByName(const std::u16string& path) {
  const std::size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos) return 0;
  std::u16string extension = path.substr(dot + 1);
  for (char16_t& c : extension) c = Lower(c);
  return extension == u"mod" || extension == u"xm" || extension == u"s3m" || extension == u"it";
}

// Decodes UTF-8 that PathToNarrow wrote back into UTF-16; false when it isn't UTF-8.
// Written apart from the plug-in's and the host's converters on purpose: it checks the
// plug-in's conversion, so it must not share its code.
bool Utf8ToUtf16(const char* text, std::u16string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    char32_t cp;
    std::size_t len;
    if (*s < 0x80) cp = *s, len = 1;
    else if ((*s & 0xE0) == 0xC0) cp = *s & 0x1F, len = 2;
    else if ((*s & 0xF0) == 0xE0) cp = *s & 0x0F, len = 3;
    else if ((*s & 0xF8) == 0xF0) cp = *s & 0x07, len = 4;
    else return false;
    for (std::size_t i = 1; i < len; ++i) {
      if ((s[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    s += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return true;
}

// The UTF-8 length of a text, or npos when it holds a lone surrogate.
std::size_t Utf8Length(const std::u16string& text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
      n += 4;
      ++i;
    } else if (IsHigh(u) || IsLow(u)) {
      return std::u16string::npos;
    } else {
      n += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    }
  }
  return n;
}

// A heap copy of exactly the text and its terminator.
std::unique_ptr<Utf16Char[]> Exact(const std::u16string& units) {
  std::unique_ptr<Utf16Char[]> copy(new Utf16Char[units.size() + 1]);
  std::copy(units.begin(), units.end(), copy.get());
  copy[units.size()] = 0;
  return copy;
}

void CheckPath(const std::u16string& units) {
  const PluginDescriptor& d = Slots();
  const std::unique_ptr<Utf16Char[]> buffer = Exact(units);
  const std::u16string path(buffer.get());  // up to the first NUL
  const int valid = d.IsValidFile(buffer.get());
  Require(valid == ClaimedByName(path), "IsValidFile follows the extension");

  char narrow[kPathBytes];
  const bool converted = PathToNarrow(buffer.get(), narrow);
  const std::size_t bytes = Utf8Length(path);
  Require(converted == (bytes != std::u16string::npos && bytes < kPathBytes),
          "PathToNarrow converts exactly the valid paths that fit");
  if (converted) {
    std::u16string back;
    Require(Utf8ToUtf16(narrow, back) && back == path, "PathToNarrow's UTF-8 reads back as the path");
  }
}

void CheckTitle(const std::uint8_t* data, std::size_t size, std::size_t capacity) {
  // An 8-bit title as DUMB gives it, NUL-terminated; a buffer of exactly capacity units.
  std::unique_ptr<char[]> title(new char[size + 1]);
  std::memcpy(title.get(), data, size);
  title[size] = 0;
  std::unique_ptr<Utf16Char[]> text(new Utf16Char[capacity]);
  std::fill(text.get(), text.get() + capacity, static_cast<Utf16Char>(0x5A5A));
  TitleToUtf16(title.get(), text.get(), capacity);
  if (capacity == 0) return;
  const std::size_t n = static_cast<std::size_t>(std::find(text.get(), text.get() + capacity, 0) - text.get());
  Require(n < capacity, "TitleToUtf16 terminates within the buffer");
  for (std::size_t i = 0; i < n; ++i) {
    if (IsHigh(text[i])) {
      Require(i + 1 < n && IsLow(text[i + 1]), "TitleToUtf16 writes no lone high surrogate");
      ++i;
    } else {
      Require(!IsLow(text[i]), "TitleToUtf16 writes no lone low surrogate");
    }
  }
}

void CheckFileTypes(std::int32_t index) {
  const PluginDescriptor& d = Slots();
  std::vector<Utf16Char> extension(kTextUnits), description(kTextUnits);
  const int result = d.GetFileType(index, extension.data(), description.data());
  const bool listed = index >= 0 && index < d.GetFileTypeCount();
  Require(result == (listed ? 1 : 0), "GetFileType answers for the listed indexes only");
  if (listed) {
    // The listed extension is claimed by IsValidFile, in any case.
    std::u16string name = u"Song.";
    name += extension.data();
    for (char16_t& c : name) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    Require(d.IsValidFile(name.c_str()) == 1, "IsValidFile claims every listed extension");
  }
}

}  // namespace
}  // namespace trelkin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trelkin::fuzz;
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  const bool keepNuls = flags & 1;
  std::u16string units;
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit != 0 || keepNuls) units += unit;
  }
  CheckPath(units);

  // The same bytes as an 8-bit title, into a buffer of up to 127 units (0 included).
  CheckTitle(data + 1, size - 1, flags >> 1);

  std::int32_t index = 0;
  std::memcpy(&index, data + 1, std::min<std::size_t>(size - 1, sizeof index));
  CheckFileTypes(index);
  CheckFileTypes(flags % 6 - 1);
  return 0;
}
