#pragma once
// The host's text conversions: the shell's UTF-8 to the plug-in's UTF-16 and back, and
// JSON string literals. The plug-in's converters are not the host's to call, so it
// carries these, over the core's UTF-8 codec (core/utf8.h), linked in on its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host_interface.h"

namespace trelkin::host {

using Utf16String = std::basic_string<Utf16Char>;

// Strict UTF-8 to UTF-16: nothing when the text is not well-formed (a stray byte, a
// truncated or overlong sequence, an encoded surrogate, a code point past U+10FFFF), so
// that a path is never guessed at.
std::optional<Utf16String> Utf8ToUtf16(std::string_view utf8);

// UTF-16 as Windows hands it out, where a lone surrogate is allowed, to UTF-8 that keeps
// even those: each is written as the three bytes its code point would take (the
// convention known as WTF-8), so that the text converts back to exactly the same units.
// Well-formed UTF-16 gives plain UTF-8.
std::string Utf16ToUtf8Lossless(const Utf16String& text);
// Its inverse: UTF-8 in which encoded surrogates are allowed; nothing when the text is
// ill-formed in any other way.
std::optional<Utf16String> Utf8ToUtf16Lossless(std::string_view utf8);

// UTF-16 to UTF-8, reading at most maxUnits units or up to a NUL; a lone surrogate
// becomes U+FFFD, since titles come from files that nobody validated.
std::string Utf16ToUtf8(const Utf16Char* text, std::size_t maxUnits);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, for showing a
// path that could not be converted.
std::string SanitizeUtf8(std::string_view text);

// Text from files (titles, names) for a terminal: every control character, C0, DEL or
// C1, shown as an escape (\x1b, \u009b), so that no title can drive the terminal.
std::string EscapeForTerminal(std::string_view utf8);
// The same for a line of plain output read by programs: only line breaks are shown as
// \n and \r, so that one entry stays one line.
std::string EscapeLineBreaks(std::string_view utf8);

// A JSON string literal, quotes included, for UTF-8 text: quotes, backslashes and
// control characters escaped, everything else kept as it is.
std::string JsonString(std::string_view utf8);

}  // namespace trelkin::host
