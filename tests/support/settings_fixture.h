#pragma once
// The settings record as the tests start from it and compare it.

#include <gtest/gtest.h>

#include "settings.h"

namespace trelkin::testing {

// A record holding every setting's default.
inline Settings Defaults() {
  Settings s;
  ResetToDefaults(s);
  return s;
}

// Expects every setting of actual to equal expected's, naming any that doesn't.
inline void ExpectSame(const Settings& actual, const Settings& expected) {
  for (const SettingInfo& info : kSettingTable) {
    EXPECT_EQ(actual.*info.field, expected.*info.field) << info.name;
  }
}

}  // namespace trelkin::testing
