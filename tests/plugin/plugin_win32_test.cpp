// The plug-in DLL given paths as the player gives them, in UTF-16: names inside the ANSI
// code page play; names outside it play through the file's 8.3 name or are refused, and
// are never taken for the look-alike name that best fit would make of them.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "plugin_host.h"
#include "support/compare.h"
#include "support/module_writer.h"
#include "support/plugin_fixture.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

namespace fs = std::filesystem;

#define TRELKIN_SKIP_UNLESS_1252() \
  if (GetACP() != 1252) GTEST_SKIP() << "written for ANSI code page 1252, not " << GetACP()

TEST(PluginFile, IsNamedTrelkinDll) {
  EXPECT_EQ(fs::path(host::DefaultPluginPath()).filename(), "trelkin.dll");
}

// The path's ANSI form, by the file's 8.3 name where the long one doesn't convert; "" when
// there is none. What the oracle needs to open the same file.
std::string AnsiPath(const fs::path& file) {
  char narrow[MAX_PATH] = {};
  BOOL lossy = FALSE;
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, file.c_str(), -1, narrow, MAX_PATH, nullptr, &lossy) > 0 &&
      !lossy) {
    return narrow;
  }
  wchar_t shortPath[MAX_PATH] = {};
  const DWORD n = GetShortPathNameW(file.c_str(), shortPath, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  lossy = FALSE;
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, shortPath, -1, narrow, MAX_PATH, nullptr, &lossy) <= 0 ||
      lossy) {
    return "";
  }
  return narrow;
}

class NonAsciiPathTest : public PluginTest {
 protected:
  // Two seconds of IT, titled "Real": the file the path names.
  static ModuleRecipe Real() {
    ModuleRecipe song = OneSecond(ModuleFormat::It);
    song.title = "Real";
    song.orders = 2;
    return song;
  }
  // One second of XM, titled "Decoy": the file at the look-alike name.
  static ModuleRecipe Decoy() {
    ModuleRecipe song = Real();
    song.format = ModuleFormat::Xm;
    song.title = "Decoy";
    song.orders = 1;
    return song;
  }

  void SetUp() override {
    PluginTest::SetUp();
    dir_ = fs::path(ScratchDir()) / "files";
    fs::create_directories(dir_);
  }

  fs::path Write(const ModuleRecipe& song, const std::wstring& name) {
    const fs::path file = dir_ / name;
    const std::vector<unsigned char> bytes = WriteModule(song);
    std::FILE* f = _wfopen(file.c_str(), L"wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      std::fclose(f);
    }
    return file;
  }

  // Plays the open file from the start against DUMB playing the file at ansiPath.
  void ExpectPlaysLike(const std::string& ansiPath) {
    ASSERT_EQ(slots().StartDecode(), 1);
    OracleStream reference;
    ASSERT_TRUE(reference.Open(ansiPath, OracleParams{})) << ansiPath;
    PlayOutcome outcome;
    ASSERT_TRUE(PlaysLike(slots().Decode, 16, 2, reference, 4096, std::numeric_limits<long>::max(), &outcome));
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.frames, ExpectedFrames(Real(), 44100));
    slots().StopDecode();
  }

  fs::path dir_;
};

TEST_F(NonAsciiPathTest, ANameInTheCodePagePlays) {
  TRELKIN_SKIP_UNLESS_1252();
  const fs::path file = Write(Real(), L"caf\u00e9 \u00c5ngstr\u00f6m.it");
  FileInfo info{};
  ASSERT_EQ(slots().OpenFile(file.c_str(), &info), 1);
  EXPECT_EQ(info.durationMs, 2000);
  TagRecord tag{};
  ASSERT_EQ(slots().GetTag(&tag), 1);
  EXPECT_EQ(U8(tag.text[0]), "Real");
  const std::string ansi = AnsiPath(file);
  const std::string name = "\\caf\xe9 \xc5ngstr\xf6m.it";
  ASSERT_GT(ansi.size(), name.size());
  EXPECT_EQ(ansi.substr(ansi.size() - name.size()), name) << "the long name, in 1252";
  ExpectPlaysLike(ansi);
  slots().CloseFile();

  tag = TagRecord{};
  ASSERT_EQ(slots().GetFileTag(file.c_str(), &tag), 1);
  EXPECT_EQ(U8(tag.text[0]), "Real");
}

TEST_F(NonAsciiPathTest, ANameOutsideTheCodePageIsNeverTakenForItsLookAlike) {
  TRELKIN_SKIP_UNLESS_1252();
  const struct {
    const wchar_t* name;
    const wchar_t* lookAlike;  // what best fit makes of it; nullptr when that can't be a name
  } cases[] = {
      {L"t\u0101ne.it", L"tane.it"},
      {L"\u0141ad.it", L"Lad.it"},
      {L"\u66f2.it", nullptr},  // "?.it"
  };
  for (const auto& c : cases) {
    const fs::path file = Write(Real(), c.name);
    SCOPED_TRACE(U8(file.c_str()));
    if (c.lookAlike) Write(Decoy(), c.lookAlike);
    const std::string ansi = AnsiPath(file);  // "" without an 8.3 name

    FileInfo info{};
    const int opened = slots().OpenFile(file.c_str(), &info);
    EXPECT_EQ(opened, ansi.empty() ? 0 : 1);
    if (opened == 1) {
      EXPECT_EQ(info.durationMs, 2000) << "not the decoy's 1000";
      TagRecord tag{};
      ASSERT_EQ(slots().GetTag(&tag), 1);
      EXPECT_EQ(U8(tag.text[0]), "Real");
      ExpectPlaysLike(ansi);
      slots().CloseFile();
    }

    TagRecord tag{};
    const int tagged = slots().GetFileTag(file.c_str(), &tag);
    EXPECT_EQ(tagged, opened);
    if (tagged == 1) {
      EXPECT_EQ(U8(tag.text[0]), "Real");
    }
  }
}

}  // namespace
}  // namespace trelkin
