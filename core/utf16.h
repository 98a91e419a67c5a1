#pragma once
// The host speaks UTF-16 everywhere. On Windows that is wchar_t; elsewhere wchar_t is
// 32 bits wide, so char16_t stands in.

#include <cstddef>

namespace trelkin {

#if defined(_WIN32)
using Utf16Char = wchar_t;
#define TRELKIN_TEXT(s) L##s
#else
using Utf16Char = char16_t;
#define TRELKIN_TEXT(s) u##s
#endif
static_assert(sizeof(Utf16Char) == 2, "the host's text is UTF-16");

// Length of a NUL-terminated UTF-16 string, in units.
std::size_t Utf16Length(const Utf16Char* text);

}  // namespace trelkin
