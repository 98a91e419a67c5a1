// Paths to DUMB's 8-bit text, and titles back to the host's UTF-16.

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

TEST(PathToNarrow, RefusesWhatWouldNotFitWithItsTerminator) {
  char narrow[kPathBytes];
  EXPECT_TRUE(PathToNarrow(U16(std::string(259, 'a')).c_str(), narrow));
  EXPECT_FALSE(PathToNarrow(U16(std::string(260, 'a')).c_str(), narrow));
  // 129 two-byte characters are 258 bytes; one more is too many.
  std::string wide;
  for (int i = 0; i < 129; ++i) wide += "\u00e9";
  EXPECT_TRUE(PathToNarrow(U16(wide).c_str(), narrow));
  EXPECT_FALSE(PathToNarrow(U16(wide + "\u00e9").c_str(), narrow));
}

TEST(PathToNarrow, RefusesLoneSurrogates) {
  const U16String cases[] = {
      {u'a', 0xD800, u'b'},  // high without low
      {u'a', 0xDC00},        // low without high
      {0xDBFF},              // high at the end
      {0xDC00, 0xD800},      // reversed pair
  };
  for (const U16String& c : cases) {
    char narrow[kPathBytes];
    EXPECT_FALSE(PathToNarrow(c.c_str(), narrow)) << U8(c.c_str());
  }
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

TEST(TitleToUtf16, CutsLongTitlesToTheRecordKeepingPairsWhole) {
  Utf16Char text[255];
  TitleToUtf16(std::string(300, 'a').c_str(), text, 255);
  EXPECT_EQ(U16String(text), U16String(254, u'a'));

  // 253 letters then a pair: the pair doesn't fit in 254 units and is left out whole.
  const std::string title = std::string(253, 'b') + "\xf0\x9f\x8e\xb5";
  TitleToUtf16(title.c_str(), text, 255);
  EXPECT_EQ(U16String(text), U16String(253, u'b'));
}

}  // namespace
}  // namespace trelkin
