#pragma once
// The options form's logic, shared by its front-ends (the Windows dialog and the terminal).
// A front-end fills its controls from OpenOptions and, on OK, hands the controls' raw
// readings to AcceptOptions; what is shown and what is stored is decided here alone, so
// the same input stores the same values whichever front-end took it. The helpers at the
// end read text the way the Windows controls do, for front-ends that draw their own.

#include <array>
#include <cstdint>
#include <string_view>

#include "settings.h"

namespace trelkin {

// What the form's controls hold, one per row of the settings table, in its order, each
// as its kind of control holds it: an Edit the unsigned number in it (read: 0 when it
// holds none); an UpDown its position (shown: the value's low 16 bits; read: the whole
// position word, error flag and all); a List its selection (-1: none); a CheckBox 1 when
// ticked.
struct FormControls {
  std::array<std::int64_t, kSettingTable.size()> values;

  std::int64_t& Of(std::int32_t Settings::*field) { return values[RowOf(field)]; }
  std::int64_t Of(std::int32_t Settings::*field) const { return values[RowOf(field)]; }
};

// What the controls show when the form opens, and what they read when the user presses OK.
using OptionsView = FormControls;
using OptionsReading = FormControls;

// The form's own record of the settings, apart from the decoder's.
Settings& OptionsCopy();

// Resets the copy to the defaults, loads the store over it, and returns what it shows.
OptionsView OpenOptions();

// Clamps the readings into the copy, each to its range, and saves the copy; false when
// the store could not take all of it.
bool AcceptOptions(const OptionsReading& reading);

// The flag an up-down's position word carries in its high half when its buddy can't be read.
inline constexpr std::int32_t kUpDownError = 0x10000;

// An edit read as an unsigned number: its value when it is decimal digits only and fits
// 32 bits, else 0.
std::uint32_t ReadUnsignedEdit(std::string_view text);

// Where an up-down of range [min, max] stands after being set to pos: pos taken as a
// signed 16-bit number, held inside the range.
std::int32_t UpDownPosition(std::uint16_t pos, std::int32_t min, std::int32_t max);

// An up-down's position word from its buddy's text: the number, when the text is a decimal
// one (optionally signed) inside [min, max]; kUpDownError otherwise.
std::int32_t ReadUpDown(std::string_view buddy, std::int32_t min, std::int32_t max);

}  // namespace trelkin
