#pragma once
// Conversions between the host's UTF-16 and the 8-bit text that DUMB takes and gives.
// The platform picks the implementation.

#include <cstddef>

#include "utf16.h"

namespace trelkin {

inline constexpr std::size_t kPathBytes = 260;

// Converts a NUL-terminated path to the 8-bit form DUMB opens, into a zeroed buffer.
// False when the path is invalid or its 8-bit form with the terminator doesn't fit.
bool PathToNarrow(const Utf16Char* path, char (&narrow)[kPathBytes]);

// Converts an 8-bit title into text[0..capacity), always terminated when capacity > 0.
// False, with text empty, when there was no memory for the conversion.
bool TitleToUtf16(const char* title, Utf16Char* text, std::size_t capacity);

}  // namespace trelkin
