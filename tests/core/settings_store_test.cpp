// The settings store's contract, the same on every platform: read what exists and leave
// the rest, take values as stored without clamping, pass over what can't be read, write
// all eight so that they load back, report a save that can't be made and change nothing
// then, and let every load see one whole save. Each platform's test file has what only its
// store does; support/store_*.cpp plant the values, as lines of a file or as registry
// values, and say what garbage and unwritable stores look like there.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "decoder.h"
#include "settings_store.h"
#include "support/decoder_fixture.h"
#include "support/settings_fixture.h"
#include "support/store_fixture.h"
#include "support/store_sets.h"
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

TEST(SettingsStoreContract, SaveWritesEveryValueAndLoadsBack) {
  UsePrivateStore();
  const Settings saved = {22050, 64, 250, 0, 0, 1, 1, -1, 150, 5, 2500};
  EXPECT_TRUE(SaveSettings(saved));
  Settings loaded = Defaults();
  LoadSettings(loaded);
  ExpectSame(loaded, saved);
}

// A value that can't be read as a setting leaves its field as it was, and the values
// around it still load.
TEST(SettingsStoreContract, AnUnreadableValueKeepsItsFieldAndSparesTheOthers) {
  constexpr std::int32_t kBefore = 0x5A5A5A5A;
  for (const UnreadableValue& c : UnreadableValues()) {
    SCOPED_TRACE(c.what);
    const std::string store = UsePrivateStore();
    WriteStore(store, "SampleRate=22050\n");
    ASSERT_NO_FATAL_FAILURE(c.plant(store, "Volume"));
    AddStoredValue(store, "Mono", 1);
    Settings s = Defaults();
    s.volume = kBefore;
    LoadSettings(s);
    Settings expected = Defaults();
    expected.sampleRate = 22050;
    expected.volume = kBefore;
    expected.mono = 1;
    ExpectSame(s, expected);
  }
}

// A store that is no store of ours, whatever it holds or whatever stands at its place,
// loads nothing: every setting keeps its default, in bounded time and memory.
TEST(SettingsStoreContract, AnythingButAStoreLoadsTheDefaults) {
  for (const GarbageStore& c : GarbageStores()) {
    SCOPED_TRACE(c.what);
    const std::string store = UsePrivateStore();
    ASSERT_NO_FATAL_FAILURE(c.make(store));
    const std::optional<Settings> loaded = LoadGuarded();
    if (loaded) ExpectSame(*loaded, Defaults());
  }
}

// A save that can't be made reports it, and leaves what stands at the store's place as it
// was, byte for byte, with nothing left beside it; a load finds what it found before.
TEST(SettingsStoreContract, ASaveThatCantBeMadeLeavesEverythingAsItWas) {
  for (const UnwritableStore& c : UnwritableStores()) {
    SCOPED_TRACE(c.what);
    const std::string store = UsePrivateStore();
    ASSERT_NO_FATAL_FAILURE(c.make(store));
    const std::string before = StoreSnapshot(store);
    const std::optional<Settings> loadedBefore = LoadGuarded();
    Settings changed = Defaults();
    changed.volume = 77;
    changed.mono = 1;
    const std::optional<bool> saved = SaveGuarded(changed, c.unprivileged);
    const std::string after = StoreSnapshot(store);
    const std::optional<Settings> loadedAfter = LoadGuarded();
    if (c.undo) c.undo(store);
    EXPECT_EQ(saved, std::optional<bool>(false));
    EXPECT_EQ(after, before);
    if (loadedBefore && loadedAfter) ExpectSame(*loadedAfter, *loadedBefore);
  }
}

class SettingsStoreStressTest : public DecoderTest {};

// Another process saves A and B in turn while this one opens a file again and again:
// every open reads the whole of A or the whole of B, never some of each, and once the
// saves end, the last one. The file store writes beside itself and renames over the old
// file; the registry store's loads and saves take turns.
TEST_F(SettingsStoreStressTest, EveryOpenReadsOneWholeSave) {
  const std::string song = Write(OneSecond(ModuleFormat::It), "song.it");
  ASSERT_TRUE(SaveSettings(kStoreSetA));
  const std::string settled = StoreSnapshot(store_);

  constexpr std::int32_t kNeither = -12345;
  long reads = 0, broken = 0, mixed = 0, changes = 0;
  Settings previous = kStoreSetA;
  {
    BackgroundSaver saver(store_);
    ASSERT_TRUE(saver.Started());
    bool saving = true;
    while (saving) {
      saving = saver.Running();  // then one read after the last save
      FileInfo info{};
      ASSERT_EQ(Open(song, &info), 1);
      ++reads;
      const Settings read = *Decoder().settings;
      // A load straight over values that neither set holds: an open keeps what the last
      // one read for a setting missing from the store, so only this shows a store seen
      // while it was empty or half written.
      Settings direct;
      for (const SettingInfo& field : kSettingTable) direct.*field.field = kNeither;
      LoadSettings(direct);
      const Settings* loads[] = {&read, &direct};
      for (const Settings* loaded : loads) {
        int fromA = 0, fromB = 0;
        for (const SettingInfo& field : kSettingTable) {
          const std::int32_t value = loaded->*field.field;
          if (value == kStoreSetA.*field.field) ++fromA;
          else if (value == kStoreSetB.*field.field) ++fromB;
          else if (broken++ == 0) ADD_FAILURE() << "read " << reads << ": " << field.name << " is " << value;
        }
        if (fromA != 0 && fromB != 0) ++mixed;
      }
      // The stream described is the one these settings make.
      EXPECT_EQ(info.sampleRate, read.sampleRate);
      EXPECT_EQ(info.channels, read.mono ? 1 : 2);
      EXPECT_EQ(info.bits, read.eightBit ? 8 : 16);
      if (std::memcmp(&read, &previous, sizeof read) != 0) ++changes;
      previous = read;
    }
    EXPECT_TRUE(saver.Succeeded()) << "a save failed";
  }
  RecordProperty("reads", static_cast<int>(reads));
  RecordProperty("mixed", static_cast<int>(mixed));
  RecordProperty("changes", static_cast<int>(changes));
  EXPECT_EQ(broken, 0) << "of " << reads << " reads";
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads took some values of A and some of B";
  EXPECT_GT(changes, 0) << "the reads never overlapped the saves";
  EXPECT_EQ(std::memcmp(&previous, &kStoreSetA, sizeof previous), 0) << "the last save, A, is what stays";
  EXPECT_EQ(StoreSnapshot(store_), settled) << "the saves left something behind";
}

}  // namespace
}  // namespace trelkin
