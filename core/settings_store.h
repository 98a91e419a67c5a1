#pragma once
// The persistent store of the user's settings: the registry on Windows, a small text
// file elsewhere. Neither operation validates, clamps or reports failure.

#include "settings.h"

namespace trelkin {

// Reads whatever of the eight values exist into settings; others keep their contents.
void LoadSettings(Settings& settings);

// Writes all eight values; on failure the store stays as it was.
void SaveSettings(const Settings& settings);

}  // namespace trelkin
