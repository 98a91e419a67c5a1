#pragma once
// UTF-8 one code point at a time: the one codec behind the plug-in's text conversion and
// trelkin-host's, so that both take and give UTF-8 by the same rules.

#include <cstddef>
#include <string_view>

namespace trelkin {

// Writes the UTF-8 form of a code point (at most U+10FFFF) into bytes; its length, 1 to 4.
std::size_t EncodeUtf8(char32_t cp, char (&bytes)[4]);

// Reads the sequence at the front of text into *cp: its length, or 0 when it isn't
// well-formed (a stray or missing continuation byte, a truncated or overlong sequence, a
// code point past U+10FFFF, or an encoded surrogate unless surrogates are allowed).
std::size_t DecodeUtf8(std::string_view text, char32_t* cp, bool surrogatesAllowed = false);

}  // namespace trelkin
