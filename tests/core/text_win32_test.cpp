// Text conversion on Windows: DUMB opens files through the C library's ANSI functions,
// so a path must become the ANSI code page's bytes, and a character the code page lacks
// must never be replaced by a look-alike ("best fit"), which could name another file. Such
// a path is opened through the file's 8.3 name when it has one, else refused. Titles are
// read in the ANSI code page. Wine's default code page is Windows-1252, which the
// expectations below are written for.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>

#include "support/test_env.h"
#include "text.h"

namespace trelkin {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::U16;
using testing::U8;

namespace fs = std::filesystem;

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

#define TRELKIN_SKIP_UNLESS_1252() \
  if (GetACP() != 1252) GTEST_SKIP() << "written for ANSI code page 1252, not " << GetACP()

// What the system's default conversion, best fit and all, makes of text.
std::string BestFit(const std::wstring& text) {
  char out[64] = {};
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
  return out;
}

bool Zeroed(const char (&narrow)[kPathBytes], std::size_t from) {
  for (std::size_t i = from; i < kPathBytes; ++i) {
    if (narrow[i] != 0) return false;
  }
  return true;
}

TEST(AnsiCodePage, IsWindows1252UnderWine) {
  if (!UnderWine()) GTEST_SKIP() << "the code page is the system's choice";
  EXPECT_EQ(GetACP(), 1252u);
}

TEST(PathToNarrow, ConvertsToTheAnsiCodePageInAZeroedBuffer) {
  TRELKIN_SKIP_UNLESS_1252();
  char narrow[kPathBytes];
  std::memset(narrow, 'x', sizeof narrow);
  ASSERT_TRUE(PathToNarrow(L"C:\\music\\caf\u00e9\\\u00c5ngstr\u00f6m \u20ac.it", narrow));
  EXPECT_STREQ(narrow, "C:\\music\\caf\xe9\\\xc5ngstr\xf6m \x80.it");
  EXPECT_TRUE(Zeroed(narrow, std::strlen(narrow)));
}

TEST(PathToNarrow, CountsTheAnsiBytesAgainstTheLimit) {
  TRELKIN_SKIP_UNLESS_1252();
  char narrow[kPathBytes];
  const std::wstring wide(259, L'\u00e9');  // one byte each
  EXPECT_TRUE(PathToNarrow(wide.c_str(), narrow));
  EXPECT_EQ(std::string(narrow), std::string(259, '\xe9'));
  EXPECT_FALSE(PathToNarrow((wide + L"\u00e9").c_str(), narrow));
}

// Characters that 1252 lacks, and what best fit would have made of them.
const struct {
  const wchar_t* name;
  const char* bestFit;
} kOutside[] = {
    {L"t\u0101ne.it", "tane.it"},  // a with macron: a plain letter
    {L"\u0141ad.it", "Lad.it"},    // L with stroke
    {L"\u66f2.it", "?.it"},        // a CJK character: no look-alike at all
};

TEST(PathToNarrow, BestFitWouldReplaceWhatTheCodePageLacks) {
  TRELKIN_SKIP_UNLESS_1252();
  for (const auto& c : kOutside) EXPECT_EQ(BestFit(c.name), c.bestFit);
}

TEST(PathToNarrow, RefusesCharactersOutsideTheCodePageWhenThereIsNoFile) {
  TRELKIN_SKIP_UNLESS_1252();
  const std::wstring dir = fs::path(ScratchDir()).wstring() + L"\\";
  for (const auto& c : kOutside) {
    char narrow[kPathBytes];
    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_FALSE(PathToNarrow((dir + c.name).c_str(), narrow)) << c.bestFit;
    EXPECT_TRUE(Zeroed(narrow, 0)) << c.bestFit;
  }
}

// An existing file is reached through its 8.3 name, which is plain ASCII, when the file
// system keeps one (Wine makes them up; NTFS may or may not); without one it is refused.
// Either way the narrow path is never the best-fit name.
TEST(PathToNarrow, TakesTheShortNameOfAFileOutsideTheCodePage) {
  TRELKIN_SKIP_UNLESS_1252();
  const fs::path dir = ScratchDir();
  for (const auto& c : kOutside) {
    SCOPED_TRACE(c.bestFit);
    const fs::path file = dir / c.name;
    const std::string contents = std::string("the file ") + c.bestFit;
    {
      std::FILE* f = _wfopen(file.c_str(), L"wb");
      ASSERT_NE(f, nullptr);
      std::fputs(contents.c_str(), f);
      std::fclose(f);
    }
    wchar_t shortPath[MAX_PATH] = {};
    const DWORD n = GetShortPathNameW(file.c_str(), shortPath, MAX_PATH);
    const bool hasAsciiShortName =
        n > 0 && n < MAX_PATH && std::wcsspn(shortPath, L"\\/:.~_-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                    L"abcdefghijklmnopqrstuvwxyz !#$%&'()@^`{}") == n;
    char narrow[kPathBytes];
    const bool converted = PathToNarrow(file.c_str(), narrow);
    EXPECT_EQ(converted, hasAsciiShortName) << U8(shortPath);
    if (converted) {
      EXPECT_EQ(std::string(narrow), U8(shortPath));
      EXPECT_EQ(ReadFile(narrow), contents) << narrow;  // the very file, by its ANSI name
    }
    EXPECT_EQ(std::string(narrow).find(c.bestFit), std::string::npos);
  }
}

TEST(TitleToUtf16, ReadsTheAnsiCodePage) {
  TRELKIN_SKIP_UNLESS_1252();
  const struct {
    std::string title;
    std::string expected;  // as UTF-8
  } cases[] = {
      {"Intro", "Intro"},
      {"", ""},
      {"caf\xe9", "caf\u00e9"},
      {"\x80 \x99 \x9f", "\u20ac \u2122 \u0178"},
      {"caf\xc3\xa9", "caf\u00c3\u00a9"},  // UTF-8 is not looked for: trackers wrote ANSI
  };
  for (const auto& c : cases) {
    Utf16Char text[255];
    TitleToUtf16(c.title.c_str(), text, 255);
    EXPECT_EQ(U8(text), c.expected) << c.title;
  }
}

TEST(TitleToUtf16, CutsLongAnsiTitlesToTheRecord) {
  TRELKIN_SKIP_UNLESS_1252();
  Utf16Char text[255];
  TitleToUtf16(std::string(300, '\xe9').c_str(), text, 255);
  EXPECT_EQ(std::wstring(text), std::wstring(254, L'\u00e9'));
}

}  // namespace
}  // namespace trelkin
