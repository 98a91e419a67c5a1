#pragma once
// The player's UTF-16 text (Utf16Char, in the host interface).

#include <cstddef>

#include "host_interface.h"

namespace trelkin {

// Length of a NUL-terminated UTF-16 string, in units.
std::size_t Utf16Length(const Utf16Char* text);

}  // namespace trelkin
