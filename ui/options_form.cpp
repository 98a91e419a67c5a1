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
  OptionsView view{};
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingInfo& row = kSettingTable[i];
    const std::int32_t value = copy.*row.field;
    switch (row.control) {
      case FormControl::Edit:
        view.values[i] = static_cast<std::uint32_t>(value);
        break;
      case FormControl::UpDown:
        // An up-down takes a 16-bit position, so only the low half of a stored value reaches it.
        view.values[i] = static_cast<std::uint16_t>(value & 0xFFFF);
        break;
      case FormControl::List:
        view.values[i] = value >= row.min && value <= row.max ? value : -1;
        break;
      case FormControl::CheckBox:
        view.values[i] = Ticked(value) ? 1 : 0;
        break;
    }
  }
  return view;
}

bool AcceptOptions(const OptionsReading& reading) {
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingInfo& row = kSettingTable[i];
    const std::int64_t value = reading.values[i];
    std::int32_t& stored = copy.*row.field;
    switch (row.control) {
      case FormControl::Edit:
        // The edit reads unsigned, but is judged as a signed number: a huge reading is a
        // negative one, and ends up at the lowest value rather than the highest.
        stored = ClampTo(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)), row.min, row.max);
        break;
      case FormControl::UpDown:
        // An up-down that couldn't read its buddy sets its high half, which puts the word
        // above any maximum: an emptied or garbled field comes out at the top of its range.
      case FormControl::List:
        stored = ClampTo(static_cast<std::int32_t>(value), row.min, row.max);
        break;
      case FormControl::CheckBox:
        stored = value != 0 ? 1 : 0;
        break;
    }
  }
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
