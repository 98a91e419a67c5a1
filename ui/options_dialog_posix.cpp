#include "options_dialog.h"

namespace trelkin {
int OptionsDialog(void*, void*) { return 0; }
}  // namespace trelkin
