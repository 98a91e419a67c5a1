#pragma once
// The options dialog: shows the stored settings, and saves them when the user presses OK.

namespace trelkin {

// Runs the dialog modally under owner; 1 after OK, 0 after Cancel or when it can't be shown.
int OptionsDialog(void* module, void* owner);

}  // namespace trelkin
