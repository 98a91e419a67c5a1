#pragma once
// The options dialog: shows the stored settings, and saves them when the user presses OK.

namespace trelkin {

// Runs the dialog modally under owner; 1 after OK, 0 after Cancel, or the platform's
// failure value when it can't be shown (-1 from Windows' dialog manager; 0 without a
// terminal elsewhere). On the terminal an OK whose save failed also gives 0.
int OptionsDialog(void* module, void* owner);

}  // namespace trelkin
