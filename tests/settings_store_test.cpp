// The file store: read what exists, write all at once, never clamp, never complain.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>

#include "settings_store.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using testing::ReadFile;
using testing::UsePrivateStore;
using testing::WriteStore;

Settings Defaults() {
  Settings s;
  ResetToDefaults(s);
  return s;
}

// Walks kSettingTable through its member pointers, so a field of Settings counts here only if the
// table lists it.
bool operator==(const Settings& a, const Settings& b) {
  for (const SettingInfo& info : kSettingTable) {
    if (a.*info.field != b.*info.field) return false;
  }
  return true;
}

// The numbers are written out because the other tests take their expectations from Defaults(),
// which would follow a changed default without failing.
TEST(SettingsDefaults, MatchTheTable) {
  const Settings s = Defaults();
  EXPECT_EQ(s.sampleRate, 44100);
  EXPECT_EQ(s.itMaxToMix, 256);
  EXPECT_EQ(s.volume, 100);
  EXPECT_EQ(s.resamplingQuality, 2);
  EXPECT_EQ(s.initialRunthrough, 1);
  EXPECT_EQ(s.loopedPlayback, 0);
  EXPECT_EQ(s.mono, 0);
  EXPECT_EQ(s.eightBit, 0);
}

// Volume 7 differs from the default of 100, so a load that first reset the settings would be
// caught.
TEST(SettingsStore, MissingStoreChangesNothing) {
  UsePrivateStore();
  Settings s = Defaults();
  s.volume = 7;  // earlier contents survive too
  LoadSettings(s);
  Settings expected = Defaults();
  expected.volume = 7;
  EXPECT_TRUE(s == expected);
}

TEST(SettingsStore, OnlyMonoChangesOnlyMono) {
  WriteStore(UsePrivateStore(), "Mono=1\n");
  Settings s = Defaults();
  LoadSettings(s);
  Settings expected = Defaults();
  expected.mono = 1;
  EXPECT_TRUE(s == expected);
}

// Each bad value keeps its field; the good value after it still loads.
TEST(SettingsStore, UnreadableValuesKeepTheirFieldAndSpareTheOthers) {
  // Covers words, nothing at all, trailing text, hexadecimal and a lone sign. 2147483648 and
  // -2147483649 lie one step outside a 32-bit int, and the twenty nines overflow 64 bits too.
  struct Case {
    const char* value;
  } cases[] = {{"loud"}, {""}, {"2147483648"}, {"-2147483649"}, {"12abc"}, {"0x10"},
               {"99999999999999999999"}, {"-"}, {"1 2"}};
  for (const Case& c : cases) {
    WriteStore(UsePrivateStore(), std::string("Volume=") + c.value + "\nMono=1\n");
    Settings s = Defaults();
    LoadSettings(s);
    EXPECT_EQ(s.volume, 100) << "Volume=" << c.value;
    EXPECT_EQ(s.mono, 1) << "Volume=" << c.value;
  }
}

// A carriage return, spaces around the equals sign, comments and unknown keys must not disturb the
// lines near them. The two ends of the 32-bit range are legal values and load exactly.
TEST(SettingsStore, TakesValuesAsStoredWithoutClamping) {
  WriteStore(UsePrivateStore(),
             "# comment\nSampleRate=96000\r\nVolume=250\nunknown line\nFoo=3\n"
             "ResamplingQuality=-7\nItMaxToMix = 2147483647 \n8Bit=-2147483648\n");
  Settings s = Defaults();
  LoadSettings(s);
  EXPECT_EQ(s.sampleRate, 96000);
  EXPECT_EQ(s.volume, 250);
  EXPECT_EQ(s.resamplingQuality, -7);
  EXPECT_EQ(s.itMaxToMix, 2147483647);
  EXPECT_EQ(s.eightBit, INT32_MIN);
  EXPECT_EQ(s.mono, 0);
}

TEST(SettingsStore, SaveWritesAllEightAndLoadsBack) {
  const std::string path = testing::ScratchDir() + "/new/folder/settings";
  setenv("TRELKIN_CONFIG", path.c_str(), 1);
  // Each of the eight values differs from its default, so a field that was not saved or not loaded
  // shows up in the comparison below.
  Settings saved = {22050, 64, 250, 0, 0, 1, 1, 1};
  SaveSettings(saved);
  EXPECT_EQ(ReadFile(path),
            "SampleRate=22050\nItMaxToMix=64\nVolume=250\nResamplingQuality=0\n"
            "InitialRunthrough=0\nLoopedPlayback=1\nMono=1\n8Bit=1\n");
  Settings loaded = Defaults();
  LoadSettings(loaded);
  EXPECT_TRUE(loaded == saved);
  // No temporary file is left beside the store.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SettingsStore, ReadOnlyFolderLeavesTheStoreAsItWas) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string path = UsePrivateStore();
  WriteStore(path, "Volume=5\n");
  const std::string dir = std::filesystem::path(path).parent_path().string();
  // Without write permission no entry can be made in the folder, though the store itself could
  // still be opened for writing. A save that overwrote it in place would therefore succeed and
  // fail this test.
  chmod(dir.c_str(), 0500);
  SaveSettings(Defaults());
  chmod(dir.c_str(), 0700);
  EXPECT_EQ(ReadFile(path), "Volume=5\n");
}

// A disk that fills up half-way through the write: the old store stays whole, and no
// temporary file is left behind.
TEST(SettingsStore, FullDiskLeavesTheStoreAsItWas) {
  const std::string path = UsePrivateStore();
  WriteStore(path, "Volume=5\n");
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  // The first two default lines take 17 + 15 = 32 bytes and "Volume=100" with its newline 11 more,
  // so the limit is reached in the third line. Only the soft limit is lowered, which lets it be
  // raised again afterwards.
  tiny.rlim_cur = 40;  // room for a few lines of the eight
  // By default this signal ends the process; when it is ignored, the write fails with an error
  // instead.
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tiny);
  SaveSettings(Defaults());
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(ReadFile(path), "Volume=5\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SettingsStore, SaveOverAFolderFailsSilently) {
  const std::string path = UsePrivateStore();
  std::filesystem::create_directories(path + "/inside");
  SaveSettings(Defaults());
  EXPECT_TRUE(std::filesystem::is_directory(path));
  Settings s = Defaults();
  s.volume = 3;
  LoadSettings(s);  // a folder is no store
  EXPECT_EQ(s.volume, 3);
}

// The valid Volume line after the long one must not load either: the store is turned down as a
// whole, not line by line.
TEST(SettingsStore, GarbageStoreLoadsNothing) {
  const std::string path = UsePrivateStore();
  std::string garbage(200000, 'x');  // far larger than any store
  garbage += "\nVolume=5\n";
  WriteStore(path, garbage);
  Settings s = Defaults();
  LoadSettings(s);
  EXPECT_TRUE(s == Defaults());

  std::string binary;
  // 7919 is odd, so each run of 256 steps yields every byte value once, NUL and newline included.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  WriteStore(path, binary);
  LoadSettings(s);
  EXPECT_TRUE(s == Defaults());
}

// TRELKIN_CONFIG names the store file itself, while the other two name a folder above it. HOME
// stays set throughout, so the first step shows XDG_CONFIG_HOME being used ahead of it and the
// last shows the same for TRELKIN_CONFIG.
TEST(SettingsStore, LocationFollowsTheEnvironment) {
  const std::string dir = testing::ScratchDir();
  unsetenv("TRELKIN_CONFIG");
  setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
  setenv("HOME", (dir + "/home").c_str(), 1);
  SaveSettings(Defaults());
  EXPECT_TRUE(std::filesystem::exists(dir + "/xdg/trelkin/settings"));

  unsetenv("XDG_CONFIG_HOME");
  SaveSettings(Defaults());
  EXPECT_TRUE(std::filesystem::exists(dir + "/home/.config/trelkin/settings"));

  setenv("TRELKIN_CONFIG", (dir + "/chosen").c_str(), 1);
  SaveSettings(Defaults());
  EXPECT_TRUE(std::filesystem::exists(dir + "/chosen"));
}

}  // namespace
}  // namespace trelkin
