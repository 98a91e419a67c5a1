#pragma once
// The About box's texts. They are macros of plain ASCII, each one string literal, so that
// the Windows resource script can include this header and use them as they are (the
// resource compiler reads only a header's preprocessor lines, and doesn't join literals).
// C++ code uses the constants below them.

#define TRELKIN_ABOUT_CAPTION "About"
// Two lines: the notice, then the credit to DUMB's author.
#define TRELKIN_ABOUT_TEXT \
  "trelkin 1.0 - Copyright (C) 2026 Kelvarin\nBased on the DUMB module decoder library by Ben Davis"

#ifndef RC_INVOKED
namespace trelkin {

inline constexpr char kAboutCaption[] = TRELKIN_ABOUT_CAPTION;
inline constexpr char kAboutText[] = TRELKIN_ABOUT_TEXT;

}  // namespace trelkin
#endif
