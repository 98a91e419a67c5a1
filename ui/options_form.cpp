#include "options_form.h"

#include "settings_store.h"

namespace trelkin {
namespace {

// The form's record. Kept apart from the decoder's so that editing the options never
// disturbs a song being played; the decoder picks the saved values up on its next load.
Settings copy;

// Parses [sign] digits into value, refusing anything else and anything beyond limit.
bool ParseDecimal(std::string_view text, bool allowSign, std::uint64_t limit, bool& negative,
                  std::uint64_t& value) {
  negative = false;
  if (allowSign && !text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return false;  // checked per digit, so value never wraps
  }
  return true;
}

bool Ticked(std::int32_t flag) { return flag != 0; }

}  // namespace

Settings& OptionsCopy() { return copy; }

OptionsView OpenOptions() {
  ResetToDefaults(copy);
  LoadSettings(copy);
  const SettingInfo& quality = SettingFor(&Settings::resamplingQuality);
  const bool listed = copy.resamplingQuality >= quality.min && copy.resamplingQuality <= quality.max;
  OptionsView view;
  view.sampleRate = static_cast<std::uint32_t>(copy.sampleRate);
  // An up-down takes a 16-bit position, so only the low half of a stored value reaches it.
  view.maxToMixPos = static_cast<std::uint16_t>(copy.itMaxToMix & 0xFFFF);
  view.volumePos = static_cast<std::uint16_t>(copy.volume & 0xFFFF);
  view.selection = listed ? copy.resamplingQuality : -1;
  view.runthrough = Ticked(copy.initialRunthrough);
  view.looped = Ticked(copy.loopedPlayback);
  view.mono = Ticked(copy.mono);
  view.eightBit = Ticked(copy.eightBit);
  return view;
}

bool AcceptOptions(const OptionsReading& reading) {
  const auto clamp = [](std::int32_t Settings::*field, std::int32_t value) {
    const SettingInfo& info = SettingFor(field);
    copy.*field = ClampTo(value, info.min, info.max);
  };
  // The rate edit reads unsigned, but is judged as a signed number: a huge reading is a
  // negative one, and ends up at the lowest rate rather than the highest.
  clamp(&Settings::sampleRate, static_cast<std::int32_t>(reading.sampleRate));
  // An up-down that couldn't read its buddy sets its high half, which puts the word above
  // any maximum: an emptied or garbled field comes out at the top of its range.
  clamp(&Settings::itMaxToMix, reading.maxToMixPos);
  clamp(&Settings::volume, reading.volumePos);
  clamp(&Settings::resamplingQuality, reading.selection);
  copy.initialRunthrough = reading.runthrough ? 1 : 0;
  copy.loopedPlayback = reading.looped ? 1 : 0;
  copy.mono = reading.mono ? 1 : 0;
  copy.eightBit = reading.eightBit ? 1 : 0;
  return SaveSettings(copy);
}

std::uint32_t ReadUnsignedEdit(std::string_view text) {
  bool negative;
  std::uint64_t value;
  if (!ParseDecimal(text, false, UINT32_MAX, negative, value)) return 0;
  return static_cast<std::uint32_t>(value);
}

std::int32_t UpDownPosition(std::uint16_t pos, std::int32_t min, std::int32_t max) {
  return ClampTo(static_cast<std::int16_t>(pos), min, max);
}

std::int32_t ReadUpDown(std::string_view buddy, std::int32_t min, std::int32_t max) {
  bool negative;
  std::uint64_t magnitude;
  // Beyond 32 bits nothing can be in range; the limit only keeps the parse from wrapping.
  if (!ParseDecimal(buddy, true, UINT32_MAX, negative, magnitude)) return kUpDownError;
  const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
  const std::int64_t value = negative ? -signedMagnitude : signedMagnitude;
  if (value < min || value > max) return kUpDownError;
  return static_cast<std::int32_t>(value);
}

}  // namespace trelkin
