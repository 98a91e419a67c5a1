// The settings store's contract, the same on every platform: read what exists and leave
// the rest, take values as stored without clamping, and write all eight so that they load
// back. Each platform's test file has what only its store does (support/store_*.cpp plant
// the values: as lines of a file, or as registry values).

#include <gtest/gtest.h>

#include <cstdint>

#include "settings_store.h"
#include "support/settings_fixture.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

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

TEST(SettingsStoreContract, MissingStoreChangesNothing) {
  UsePrivateStore();
  Settings s = Defaults();
  s.volume = 7;  // earlier contents survive too
  LoadSettings(s);
  Settings expected = Defaults();
  expected.volume = 7;
  ExpectSame(s, expected);
}

TEST(SettingsStoreContract, OnlyMonoChangesOnlyMono) {
  WriteStore(UsePrivateStore(), "Mono=1\n");
  Settings s = Defaults();
  LoadSettings(s);
  Settings expected = Defaults();
  expected.mono = 1;
  ExpectSame(s, expected);
}

TEST(SettingsStoreContract, TakesValuesAsStoredWithoutClamping) {
  WriteStore(UsePrivateStore(),
             "SampleRate=96000\nVolume=250\nResamplingQuality=-7\nItMaxToMix=2147483647\n"
             "8Bit=-2147483648\nLoopedPlayback=5\nFoo=3\n");
  Settings s = Defaults();
  LoadSettings(s);
  Settings expected = Defaults();
  expected.sampleRate = 96000;
  expected.volume = 250;
  expected.resamplingQuality = -7;
  expected.itMaxToMix = INT32_MAX;
  expected.eightBit = INT32_MIN;
  expected.loopedPlayback = 5;
  ExpectSame(s, expected);
}

TEST(SettingsStoreContract, SaveWritesAllEightAndLoadsBack) {
  UsePrivateStore();
  const Settings saved = {22050, 64, 250, 0, 0, 1, 1, -1};
  EXPECT_TRUE(SaveSettings(saved));
  Settings loaded = Defaults();
  LoadSettings(loaded);
  ExpectSame(loaded, saved);
}

}  // namespace
}  // namespace trelkin
