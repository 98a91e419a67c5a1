// What only the file store does: its lines, its place, and a save that is written whole or
// not at all. The contract it shares with the registry store is in settings_store_test.cpp.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings_store.h"
#include "support/settings_fixture.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using testing::Defaults;
using testing::ExpectSame;
using testing::ReadFile;
using testing::UsePrivateStore;
using testing::WriteStore;

// The file's own syntax: comments, unknown lines and names, CR LF line ends and spaces
// around the value are passed over, and values are still taken as stored.
TEST(SettingsStore, LinesItDoesNotKnowArePassedOver) {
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

// The file a save writes: a line per setting in the table's order, and no temporary file left.
TEST(SettingsStore, SaveWritesALinePerSettingInOrder) {
  const std::string path = testing::ScratchDir() + "/new/folder/settings";
  setenv("TRELKIN_CONFIG", path.c_str(), 1);
  Settings saved = {22050, 64, 250, 0, 0, 1, 1, 1, 150, 5, 2500};
  EXPECT_TRUE(SaveSettings(saved));
  EXPECT_EQ(ReadFile(path),
            "SampleRate=22050\nItMaxToMix=64\nVolume=250\nResamplingQuality=0\n"
            "InitialRunthrough=0\nLoopedPlayback=1\nMono=1\n8Bit=1\n"
            "StereoSeparation=150\nPlayCount=5\nFadeOut=2500\n");
  Settings loaded = Defaults();
  LoadSettings(loaded);
  ExpectSame(loaded, saved);
  // No temporary file is left beside the store.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A disk that fills up half-way through the write: the old store stays whole, and no
// temporary file is left behind.
TEST(SettingsStore, FullDiskLeavesTheStoreAsItWas) {
  const std::string path = UsePrivateStore();
  WriteStore(path, "Volume=5\n");
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  tiny.rlim_cur = 40;  // room for a few lines of the eight
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tiny);
  const bool saved = SaveSettings(Defaults());
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFile(path), "Volume=5\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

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
