#pragma once
// What a forked child does with one mutant: plays it through the plug-in's slots as the
// player would, twice, and tells the parent how it went by its exit code.

#include <string>

#include "host_interface.h"

namespace trelkin::mutation {

// The two settings stores a mutant is played with, in this order: the defaults (with
// the run-through); then no run-through, 48000 Hz 8-bit mono, aliasing resampler and
// looped playback, which take the other paths through the plug-in and the mixer.
struct Stores {
  std::string defaults;
  std::string other;
};
// The lines of Stores::other.
inline constexpr const char* kOtherSettings =
    "InitialRunthrough=0\nSampleRate=48000\nMono=1\n8Bit=1\nResamplingQuality=0\nLoopedPlayback=1\n";

// Exit codes of a child that came through: kPlayedBase plus bit 0 when the file opened with
// the defaults, bit 1 when it opened with the other store. kWrongResult: a slot answered
// outside its contract (say, more bytes recorded than the block holds).
inline constexpr int kPlayedBase = 40;
inline constexpr int kWrongResult = 47;

// For each store: GetFileTag, OpenFile, GetTag, StartDecode, 3 s of Decode in 4096-byte
// blocks, a Seek to half the length (1 s when unknown), 0.5 s more, GetFileTag again,
// StopDecode and CloseFile; Init before and Quit after. Each step is named on stderr before it is taken,
// so that a report says where it happened. Ends the process with exit(), so that the
// leak checker runs.
[[noreturn]] void PlayAndExit(const PluginDescriptor& slots, const std::string& path, const Stores& stores);

}  // namespace trelkin::mutation
