#pragma once
// fuzz_calls' input: a script of calls, and after it, optionally, a module file for the
// script to play:
//
//   script [kModuleMark module]
//
// The script is everything before the first kModuleMark (the whole input when there is
// none). Each call is an op byte (taken modulo kOpCount) and then the op's own argument
// bytes, below; a script that runs out reads zeros. The module is everything after the
// mark, written to a file that the selector kCarried names. The script goes first and the
// file last so that whatever libFuzzer does to the file, which is most of a carried
// module's bytes (a growth, a cut, libFuzzer's own cut to its longest input), leaves the
// script's calls as they were. The seed generator writes inputs with the same layout: the
// calls over the fixtures below, and over modules of the tests' writer and of the corpus.

#include <cstddef>
#include <cstdint>

namespace trelkin::fuzz {

// What ends the script and starts the module: bytes that a script seldom holds by chance
// and no module format begins with.
inline constexpr unsigned char kModuleMark[] = {0xFF, 0x00, 't', 'r', 'k', '-', 'm', 'o', 'd', 0x00, 0xFF};
inline constexpr std::size_t kModuleMarkSize = sizeof kModuleMark;

// Every slot but ShowConfig, which waits for the user, plus a change of the stored settings.
enum Op : std::uint8_t {
  kInit,
  kQuit,
  kGetCapabilities,
  kGetName,           // flags
  kSetEqualizer,      // flags
  kGetFileTypeCount,
  kGetFileType,       // index (int32), flags
  kIsValidFile,       // file
  kOpenFile,          // file, flags
  kSeek,              // ms (int32)
  kStartDecode,
  kDecode,            // size class, two size bytes, flags
  kStopDecode,
  kCloseFile,
  kGetTag,            // flags
  kGetFileTag,        // file, flags
  kOpenStream,        // flags
  kDecodeStream,      // flags
  kCloseStream,
  kStore,             // mode: raw (0: a length byte, then text) or else eight value indexes
  kOpCount
};

// Flag bits: which pointer arguments are null.
enum CallFlags : std::uint8_t { kNullFirst = 1, kNullSecond = 2 };

// File selectors (taken modulo kFileCount): the fixtures that fuzz_calls writes at
// start-up, the module the input carries, a file that doesn't exist, and no path at all.
enum FileSelector : std::uint8_t {
  kOneMod,
  kOneS3m,
  kOneXm,
  kOneIt,
  kEnvelopeIt,  // instrument mode, with a volume envelope
  kLoopXm,      // two orders, jumping back to the first
  kStopXm,      // ends on speed 0
  kToneDuh,     // seeks to any time at once, so it takes far seeks
  kSlowTickIt,  // one row at speed 31, tempo 32: the fewest ticks per second
  kGarbage,     // text, named .mod
  kEmptyFile,   // named .it
  kCarried,     // the input's module (empty when it carries none), named for its format
  kMissing,
  kNullPath,
  kFileCount
};

// Decode's size classes: a few bytes (the next byte modulo 8: none up to two frames),
// any size below 64 KiB (the next two bytes), 64 KiB exactly, or the player's 4 KiB.
enum DecodeSize : std::uint8_t { kTiny, kAny, kMaxBlock, kUsual, kSizeClassCount };

inline constexpr std::uint32_t kMaxDecodeBytes = 64 * 1024;

// The stored values that kStore's indexes pick from, per setting in kSettingTable's order.
inline constexpr int kStoreChoices = 8;

}  // namespace trelkin::fuzz
