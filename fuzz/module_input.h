#pragma once
// fuzz_module's input: one control byte, then the file's bytes. The control byte picks the
// settings the file is played with, so that one input always plays the same way.

#include <cstdint>

#include "settings.h"

namespace trelkin::fuzz {

enum ModuleControl : std::uint8_t {
  kRunthrough = 1 << 0,
  kMono = 1 << 1,
  kEightBit = 1 << 2,
  kLooped = 1 << 3,
  kQualityShift = 4,  // two bits: 0, 1, 2, and 3, which the decoder clamps to 2
  kLowRate = 1 << 6,  // 8000 Hz instead of 44100
  kSeekToMiddle = 1 << 7,  // seek to half the length, when known, instead of 1.5 s
};

// The settings that a control byte stands for.
inline Settings SettingsFor(std::uint8_t control) {
  Settings s;
  ResetToDefaults(s);
  s.initialRunthrough = (control & kRunthrough) ? 1 : 0;
  s.mono = (control & kMono) ? 1 : 0;
  s.eightBit = (control & kEightBit) ? 1 : 0;
  s.loopedPlayback = (control & kLooped) ? 1 : 0;
  s.resamplingQuality = (control >> kQualityShift) & 3;
  s.sampleRate = (control & kLowRate) ? 8000 : 44100;
  return s;
}

}  // namespace trelkin::fuzz
