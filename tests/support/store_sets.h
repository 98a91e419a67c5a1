#pragma once
// Two complete sets of settings for the stores' stress tests, every value different and
// within the ranges the decoder uses unchanged, so that whatever OpenFile reads shows
// which set each value came from.

#include "settings.h"

namespace trelkin::testing {

inline constexpr Settings kStoreSetA = {22050, 64, 50, 0, 1, 1, 1, 1, 50, 2, 1500};
inline constexpr Settings kStoreSetB = {48000, 256, 100, 2, 0, 0, 0, 0, 200, 3, 60000};

}  // namespace trelkin::testing
