// Text conversion where there is no ANSI code page: paths become UTF-8, and titles are
// read as UTF-8 when they are, else as Windows-1252.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_env.h"
#include "text.h"

namespace trelkin {
namespace {

using testing::U16;
using testing::U8;
using U16String = std::basic_string<Utf16Char>;

TEST(PathToNarrow, ConvertsToUtf8InAZeroedBuffer) {
  char narrow[kPathBytes];
  std::memset(narrow, 'x', sizeof narrow);
  ASSERT_TRUE(PathToNarrow(U16("/music/caf\u00e9/\u66f2 \U0001F3B5.it").c_str(), narrow));
  EXPECT_STREQ(narrow, "/music/caf\u00e9/\u66f2 \U0001F3B5.it");
  for (std::size_t i = std::strlen(narrow); i < kPathBytes; ++i) ASSERT_EQ(narrow[i], 0) << i;
}

TEST(PathToNarrow, CountsTheUtf8BytesAgainstTheLimit) {
  char narrow[kPathBytes];
  // 129 two-byte characters are 258 bytes; one more is too many.
  std::string wide;
  for (int i = 0; i < 129; ++i) wide += "\u00e9";
  EXPECT_TRUE(PathToNarrow(U16(wide).c_str(), narrow));
  EXPECT_FALSE(PathToNarrow(U16(wide + "\u00e9").c_str(), narrow));
}

TEST(TitleToUtf16, ReadsUtf8ElseWindows1252) {
  struct Case {
    std::string title;
    std::string expected;  // as UTF-8
  } cases[] = {
      {"Intro", "Intro"},
      {"", ""},
      {"caf\xc3\xa9", "caf\u00e9"},                    // valid UTF-8
      {"caf\xe9", "caf\u00e9"},                        // Windows-1252
      {"\x80 \x99 \x9f \x81", "\u20ac \u2122 \u0178 \u0081"},
      {"\xc3\xa9\xe9", "\u00c3\u00a9\u00e9"},         // one bad byte makes it all 1252
      {"\xf0\x9f\x8e\xb5", "\U0001F3B5"},              // beyond the BMP: a pair
      {"\xed\xa0\x80", "\u00ed\u00a0\u20ac"},          // encoded surrogates are not UTF-8
  };
  for (const Case& c : cases) {
    Utf16Char text[255];
    TitleToUtf16(c.title.c_str(), text, 255);
    EXPECT_EQ(U8(text), c.expected) << c.title;
  }
}

TEST(TitleToUtf16, CutsLongTitlesKeepingPairsWhole) {
  Utf16Char text[255];
  // 253 letters then a pair: the pair doesn't fit in 254 units and is left out whole.
  const std::string title = std::string(253, 'b') + "\xf0\x9f\x8e\xb5";
  TitleToUtf16(title.c_str(), text, 255);
  EXPECT_EQ(U16String(text), U16String(253, u'b'));
}

}  // namespace
}  // namespace trelkin
