#pragma once
// The persistent store of the user's settings: the registry on Windows, a small text
// file elsewhere. Neither operation validates or clamps; a store that can't be read is
// taken as an empty one.

#include <cstddef>

#include "settings.h"

namespace trelkin {

// Where the registry store keeps the eight values, under HKEY_CURRENT_USER.
inline constexpr wchar_t kRegistryKey[] = L"Software\\Kelvarin\\TRELKIN";

// Reads whatever of the eight values exist into settings; others keep their contents.
void LoadSettings(Settings& settings);

// Writes all eight values; false if any couldn't be stored. After a failure the file
// store is as it was, and the registry keeps whichever values could be written.
bool SaveSettings(const Settings& settings);

// The file store's path, as the two above find it, copied into out (for messages); false
// when no variable names one, when it doesn't fit, or for the registry, which has no file.
bool SettingsFileLocation(char* out, std::size_t size);

}  // namespace trelkin
