#pragma once
// The user's eight choices, and the one table that names them, gives their defaults and
// the ranges the options form keeps them in. The store, the options form and the decoder
// all work from this table, in its order.

#include <array>
#include <cstdint>

namespace trelkin {

struct Settings {
  std::int32_t sampleRate;         // Hz
  std::int32_t itMaxToMix;         // most voices mixed at once
  std::int32_t volume;             // percent; gain = volume x 0.01
  std::int32_t resamplingQuality;  // 0 aliasing, 1 linear, 2 cubic
  std::int32_t initialRunthrough;  // nonzero: compute length and seek points at load
  std::int32_t loopedPlayback;     // nonzero: songs loop for ever
  std::int32_t mono;               // nonzero: one output channel
  std::int32_t eightBit;           // nonzero: 8-bit unsigned samples
};
static_assert(sizeof(Settings) == 32, "eight 32-bit values");

struct SettingInfo {
  const char* name;  // the stored value's name
  std::int32_t Settings::*field;
  std::int32_t defaultValue;
  std::int32_t min;  // the range the options form clamps to
  std::int32_t max;
};

inline constexpr std::array<SettingInfo, 8> kSettingTable{{
    {"SampleRate", &Settings::sampleRate, 44100, 8000, 48000},
    {"ItMaxToMix", &Settings::itMaxToMix, 256, 1, 256},
    {"Volume", &Settings::volume, 100, 0, 100},
    {"ResamplingQuality", &Settings::resamplingQuality, 2, 0, 2},
    {"InitialRunthrough", &Settings::initialRunthrough, 1, 0, 1},
    {"LoopedPlayback", &Settings::loopedPlayback, 0, 0, 1},
    {"Mono", &Settings::mono, 0, 0, 1},
    {"8Bit", &Settings::eightBit, 0, 0, 1},
}};

// The row of kSettingTable for a field.
const SettingInfo& SettingFor(std::int32_t Settings::*field);

// Zeroes the record, then sets every value to its default.
void ResetToDefaults(Settings& settings);

// value limited to [min, max].
std::int32_t ClampTo(std::int32_t value, std::int32_t min, std::int32_t max);

}  // namespace trelkin
