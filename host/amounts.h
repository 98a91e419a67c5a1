#pragma once
// Times and sizes as the command line gives them and as the host shows them.

#include <cstdint>
#include <string>

namespace trelkin::host {

// Milliseconds from "1500", "1500ms", "12.5s" or "m:ss[.mmm]" ("1:30", "0:05.250");
// false for anything else, or for more than 2^31 - 1 ms.
bool ParseTime(const std::string& text, std::int32_t* ms);
// Bytes from "4096" or "4k" (k or K: 1024 bytes); false for anything else.
bool ParseSize(const std::string& text, std::uint64_t* bytes);
// m:ss, for a song's length or a position on the progress line.
std::string MinutesSeconds(std::int32_t ms);
// m:ss.mmm, for a position that a seek reached.
std::string MinutesSecondsMs(std::int32_t ms);

}  // namespace trelkin::host
