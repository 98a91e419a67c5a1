#pragma once
// The smallest module that plays: a ProTracker file of four channels whose one pattern
// sounds a looped square wave from row 0 and breaks off after a few rows.

#include <string>
#include <vector>

namespace trelkin::testing {

// At ProTracker's starting speed (6 ticks of 20 ms a row) each row lasts 120 ms.
inline constexpr int kTinyModuleRows = 8;

std::vector<unsigned char> TinyModule();

// Writes it under the temporary folder; its full path, or "" when it can't be written.
std::wstring WriteTinyModule();

}  // namespace trelkin::testing
