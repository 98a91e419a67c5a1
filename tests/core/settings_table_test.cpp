// The settings table is the one list of settings: every row must carry all that the
// store, the options form, the decoder and trelkin-host take from it, so that a new row
// can't be half wired.

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "settings.h"
#include "settings_store.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

TEST(SettingsTable, EveryRowIsWholeAndItsOwn) {
  std::set<std::string> names, labels, flags;
  std::set<std::size_t> fields;  // each field's offset in the record
  for (const SettingInfo& row : kSettingTable) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second);
    Settings probe{};
    EXPECT_TRUE(fields.insert(static_cast<std::size_t>(reinterpret_cast<char*>(&(probe.*row.field)) -
                                                     reinterpret_cast<char*>(&probe)))
                    .second);
    ASSERT_NE(row.label, nullptr);
    EXPECT_TRUE(labels.insert(row.label).second);
    ASSERT_NE(row.hostFlag, nullptr);
    EXPECT_EQ(std::string(row.hostFlag).rfind("--", 0), 0u) << row.hostFlag;
    EXPECT_TRUE(flags.insert(row.hostFlag).second);
    ASSERT_NE(row.hostHelp, nullptr);
    EXPECT_NE(std::string(row.hostHelp), "");

    // The form's range holds the default, and playback takes all that the form offers.
    EXPECT_LE(row.min, row.defaultValue);
    EXPECT_LE(row.defaultValue, row.max);
    EXPECT_LE(row.playMin, row.min);
    EXPECT_GE(row.playMax, row.max);
    const bool same = row.playMin == row.min && row.playMax == row.max;
    EXPECT_EQ(row.playRangeWhy == nullptr, same) << "a wider playback range says why, and only then";

    // On/off settings are flags with a negation; a list names each of its values.
    if (!row.hostValue) {
      EXPECT_EQ(row.min, 0);
      EXPECT_EQ(row.max, 1);
      EXPECT_NE(std::string(row.hostFlag).find(",!--"), std::string::npos) << row.hostFlag;
      EXPECT_EQ(row.choices, nullptr);
    }
    if (row.choices) {
      for (std::int32_t v = row.min; v <= row.max; ++v) EXPECT_NE(row.choices[v - row.min], nullptr);
    }
  }
  EXPECT_EQ(fields.size() * sizeof(std::int32_t), sizeof(Settings)) << "every field has a row";
}

// Each row's name reaches its field through the store, and playback brings a value from
// beyond its range as the row says.
TEST(SettingsTable, EveryRowIsStoredAndPlayed) {
  const std::string store = UsePrivateStore();
  for (const SettingInfo& row : kSettingTable) {
    SCOPED_TRACE(row.name);
    const std::int32_t other = row.defaultValue == row.min ? row.max : row.min;
    WriteStore(store, std::string(row.name) + "=" + std::to_string(other) + "\n");
    Settings loaded;
    ResetToDefaults(loaded);
    LoadSettings(loaded);
    EXPECT_EQ(loaded.*row.field, other);

    EXPECT_EQ(Playable(row, other), other);
    if (row.playMax < std::numeric_limits<std::int32_t>::max()) {
      const std::int32_t above = row.playMax + 1;
      EXPECT_EQ(Playable(row, above), row.outside == OutOfRange::Clamp ? row.playMax : row.defaultValue);
    }
    if (row.playMin > std::numeric_limits<std::int32_t>::min()) {
      const std::int32_t below = row.playMin - 1;
      EXPECT_EQ(Playable(row, below), row.outside == OutOfRange::Clamp ? row.playMin : row.defaultValue);
    }
  }
}

}  // namespace
}  // namespace trelkin
