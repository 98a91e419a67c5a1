#pragma once
// Times and sizes as the command line gives them and as the host shows them.

#include <cstdint>
#include <string>

namespace trelkin::host {

// Milliseconds from a bare number of milliseconds ("1500"), "1500ms", "12.5s", "90m",
// "1.5h", "m:ss[.mmm]" ("1:30", "0:05.250") or "h:mm:ss[.mmm]" ("1:00:00"); false for
// anything else, or for more than 2^31 - 1 ms.
bool ParseTime(const std::string& text, std::int32_t* ms);
// Bytes from "4096" or "4k" (k or K: 1024 bytes); false for anything else.
bool ParseSize(const std::string& text, std::uint64_t* bytes);
// A song's length or a position: m:ss, or h:mm:ss from an hour on.
std::string ClockTime(std::int32_t ms);
// The same with tenths of a second, for the progress line: m:ss.t or h:mm:ss.t.
std::string ClockTimeTenths(std::int32_t ms);
// The same with milliseconds, for a position that a seek reached: m:ss.mmm.
std::string ClockTimeMs(std::int32_t ms);

}  // namespace trelkin::host
