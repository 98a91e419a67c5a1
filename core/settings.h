#pragma once
// The user's eleven choices, and the one table that says all there is to know of each:
// its stored name, its default, the range the options form keeps it in and the one
// playback accepts, its label, and trelkin-host's option for it. The store, the options
// form, the decoder and the host all work from this table, in its order.

#include <array>
#include <cstddef>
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
  std::int32_t stereoSeparation;   // percent of the module's own width: 0 mono, 200 doubled
  std::int32_t playCount;          // songs that don't loop for ever play through this often
  std::int32_t fadeOut;            // ms the last pass plays on for, fading to silence
};
static_assert(sizeof(Settings) == 44, "eleven 32-bit values");

// What playback does with a stored value outside the range it accepts.
enum class OutOfRange {
  Clamp,       // the nearest end of the range
  UseDefault,  // the row's default
};

// The control that stands for a setting in the options form, and in the Windows dialog.
enum class FormControl {
  Edit,      // a number typed in, read as unsigned
  UpDown,    // a number with arrows, whose buddy edit holds it
  List,      // one of the row's choices
  CheckBox,  // on or off
};

// The choices of a setting that the form offers as a list, by value from min up.
inline constexpr std::array<const char*, 3> kResamplingNames{{"Aliasing", "Linear", "Cubic"}};

inline constexpr std::int32_t kAnyValue = 0x7FFFFFFF;  // on/off settings: nonzero is on

struct SettingInfo {
  const char* name;  // the stored value's name
  std::int32_t Settings::*field;
  std::int32_t defaultValue;
  std::int32_t min;  // the range the options form offers and clamps to
  std::int32_t max;
  std::int32_t playMin;  // the range playback accepts, wider where noted
  std::int32_t playMax;
  OutOfRange outside;          // what playback does with a value outside its range
  const char* playRangeWhy;    // why playback's range isn't the form's; nullptr when it is
  FormControl control;         // how the options form shows it
  const char* label;           // the options form's label
  const char* const* choices;  // a List's max - min + 1 names, by value; nullptr for the others
  const char* hostFlag;        // trelkin-host's option for one run; "--on,!--off" for on/off
  const char* hostValue;       // the option's value name; nullptr for on/off
  const char* hostHelp;
};

inline constexpr const char* kSlowestRateWhy =
    "DUMB steps through the song by 65536 / rate units a frame, so a player's block holds "
    "the more song the slower the rate: below 8000 Hz, where the form starts, one block "
    "would render seconds to minutes of song in one Decode (at 3 Hz, 1,365 s), and at 2 Hz "
    "and below the step doesn't fit DUMB's int; rates above the form's play as stored, up to "
    "2^30 Hz: DUMB's resonant filter takes the rate as an int, which one near 2^31 overflows";
inline constexpr const char* kLoudestVolumeWhy =
    "above 100 amplifies, as the user asked, up to what DUMB's mixer holds: it scales each "
    "voice by the gain in 16.16 fixed point shifted left by 12 bits in an int, so gains from 8 "
    "up wrap around, and a voice panned hard to one side gets twice the gain; louder than "
    "399 a loud voice would turn into noise instead of clipping";
inline constexpr const char* kOnOffWhy = "any value: nonzero is on";

// The hostValue of a row whose option takes a time (as --limit does), kept in ms.
inline constexpr const char* kHostTime = "TIME";

// Each row: the stored name and field, the default and the form's range; the range
// playback accepts, what it does outside it and why it differs; the form's control,
// label and choices; trelkin-host's option, its value name and its help.
inline constexpr std::array<SettingInfo, 11> kSettingTable{{
    {"SampleRate", &Settings::sampleRate, 44100, 8000, 48000,
     8000, 1 << 30, OutOfRange::UseDefault, kSlowestRateWhy,
     FormControl::Edit, "Sample Rate", nullptr,
     "--rate", "HZ", "Sample rate in Hz"},
    {"ItMaxToMix", &Settings::itMaxToMix, 256, 1, 256,
     1, 256, OutOfRange::Clamp, nullptr,
     FormControl::UpDown, "Max To Mix", nullptr,
     "--max-voices", "N", "The most voices mixed at once"},
    {"Volume", &Settings::volume, 100, 0, 100,
     -399, 399, OutOfRange::Clamp, kLoudestVolumeWhy,
     FormControl::UpDown, "Volume", nullptr,
     "--volume", "PERCENT", "Volume in percent"},
    {"ResamplingQuality", &Settings::resamplingQuality, 2, 0, 2,
     0, 2, OutOfRange::Clamp, nullptr,
     FormControl::List, "Resampling Quality", kResamplingNames.data(),
     "--quality", "QUALITY", "Resampling: aliasing, linear or cubic"},
    {"InitialRunthrough", &Settings::initialRunthrough, 1, 0, 1,
     -kAnyValue - 1, kAnyValue, OutOfRange::Clamp, kOnOffWhy,
     FormControl::CheckBox, "Initial Runthrough", nullptr,
     "--runthrough,!--no-runthrough", nullptr,
     "Play each song through at load to learn its length and seek points, or don't"},
    {"LoopedPlayback", &Settings::loopedPlayback, 0, 0, 1,
     -kAnyValue - 1, kAnyValue, OutOfRange::Clamp, kOnOffWhy,
     FormControl::CheckBox, "Looped Playback", nullptr,
     "--loop,!--no-loop", nullptr, "Let songs loop for ever, or end where they loop back"},
    {"Mono", &Settings::mono, 0, 0, 1,
     -kAnyValue - 1, kAnyValue, OutOfRange::Clamp, kOnOffWhy,
     FormControl::CheckBox, "Mono Output", nullptr,
     "--mono,!--stereo", nullptr, "One channel, or two"},
    {"8Bit", &Settings::eightBit, 0, 0, 1,
     -kAnyValue - 1, kAnyValue, OutOfRange::Clamp, kOnOffWhy,
     FormControl::CheckBox, "Render 8-Bit Samples", nullptr,
     "--8bit,!--16bit", nullptr, "8-bit samples, or 16-bit"},
    {"StereoSeparation", &Settings::stereoSeparation, 100, 0, 200,
     0, 200, OutOfRange::Clamp, nullptr,
     FormControl::UpDown, "Stereo Separation", nullptr,
     "--separation", "PERCENT",
     "Stereo width in percent of the module's own: 0 the same on both channels, 200 doubled"},
    {"PlayCount", &Settings::playCount, 1, 1, 100,
     1, 100, OutOfRange::Clamp, nullptr,
     FormControl::UpDown, "Play Count", nullptr,
     "--play-count", "N",
     "Unless songs loop for ever, play each through N times, each pass after the first from "
     "where it loops back to"},
    {"FadeOut", &Settings::fadeOut, 0, 0, 60000,
     0, 60000, OutOfRange::Clamp, nullptr,
     FormControl::UpDown, "Fade Out (ms)", nullptr,
     "--fade", kHostTime,
     "Unless songs loop for ever, play on after the last pass for TIME, fading to silence"},
}};

// The row of kSettingTable for a field, and its index.
const SettingInfo& SettingFor(std::int32_t Settings::*field);
std::size_t RowOf(std::int32_t Settings::*field);

// Zeroes the record, then sets every value to its default.
void ResetToDefaults(Settings& settings);

// value limited to [min, max].
std::int32_t ClampTo(std::int32_t value, std::int32_t min, std::int32_t max);

// value as playback takes it: inside the row's playback range, or brought there as the
// row says.
std::int32_t Playable(const SettingInfo& info, std::int32_t value);

}  // namespace trelkin
