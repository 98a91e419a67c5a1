#pragma once
// Song titles for the host's tag record: of the open module, or of any file by path.

#include <cstddef>
#include <cstdint>

#include "host_interface.h"  // TagRecord

namespace trelkin {

// Title of the open module into text 1; 1 when there was one, else 0.
int GetTag(TagRecord* tag);
// Title of the file at path, loaded briefly with the quick loaders; 1 or 0. Touches
// nothing of the open module, so it may run beside the other calls (between Init and Quit).
int GetFileTag(const Utf16Char* path, TagRecord* tag);

}  // namespace trelkin
