/*
 * Finds table rows by member pointer, resets a record to the table's defaults and brings stored
 * values into playback's range.
 */
#include "settings.h"

#include <cstring>

namespace trelkin {

const SettingInfo& SettingFor(std::int32_t Settings::*field) { return kSettingTable[RowOf(field)]; }

std::size_t RowOf(std::int32_t Settings::*field) {
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    if (kSettingTable[i].field == field) return i;
  }
  return 0;  // unreachable: every field has a row
}

void ResetToDefaults(Settings& settings) {
  // Valid only while Settings holds plain data with no constructors of its own.
  std::memset(&settings, 0, sizeof settings);
  for (const SettingInfo& info : kSettingTable) settings.*info.field = info.defaultValue;
}

std::int32_t ClampTo(std::int32_t value, std::int32_t min, std::int32_t max) {
  if (value > max) return max;
  if (value < min) return min;
  return value;
}

std::int32_t Playable(const SettingInfo& info, std::int32_t value) {
  if (value >= info.playMin && value <= info.playMax) return value;
  // A Volume of 500 becomes 399, but a SampleRate of 2 becomes 44100, not 3.
  return info.outside == OutOfRange::UseDefault ? info.defaultValue : ClampTo(value, info.playMin, info.playMax);
}

}  // namespace trelkin
