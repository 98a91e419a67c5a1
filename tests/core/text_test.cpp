// Paths to DUMB's 8-bit text, and titles back to the host's UTF-16: what every platform's
// conversion does alike. The 8-bit forms themselves differ (UTF-8 here, the ANSI code page
// on Windows); text_posix_test.cpp and text_win32_test.cpp check those.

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

TEST(PathToNarrow, RefusesWhatWouldNotFitWithItsTerminator) {
  char narrow[kPathBytes];
  EXPECT_TRUE(PathToNarrow(U16(std::string(259, 'a')).c_str(), narrow));
  EXPECT_EQ(std::string(narrow), std::string(259, 'a'));
  EXPECT_FALSE(PathToNarrow(U16(std::string(260, 'a')).c_str(), narrow));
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

TEST(TitleToUtf16, CutsLongTitlesToTheRecord) {
  Utf16Char text[255];
  TitleToUtf16(std::string(300, 'a').c_str(), text, 255);
  EXPECT_EQ(U16String(text), U16String(254, u'a'));
  TitleToUtf16("Intro", text, 3);
  EXPECT_EQ(U16String(text), U16("In"));
}

}  // namespace
}  // namespace trelkin
