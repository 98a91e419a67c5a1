#pragma once
// The About box's texts. They are macros of plain ASCII, each one string literal, so that
// the Windows resource script can include this header and use them as they are (the
// resource compiler reads only a header's preprocessor lines, and doesn't join literals).
// C++ code uses the constants below them.

#include "trelkin_version.h"  // TRELKIN_ABOUT_TEXT, made with the version number

#define TRELKIN_ABOUT_CAPTION "About"

#ifndef RC_INVOKED
namespace trelkin {

inline constexpr char kAboutCaption[] = TRELKIN_ABOUT_CAPTION;
inline constexpr char kAboutText[] = TRELKIN_ABOUT_TEXT;

}  // namespace trelkin
#endif
