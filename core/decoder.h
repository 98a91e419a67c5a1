#pragma once
// The decoder: one process-wide open module and the renderer that plays it. Calls must
// not overlap (the plug-in's entry points hold one lock around them); the host drives
// them in the order Init, then per file OpenFile, StartDecode, Decode/Seek, StopDecode,
// CloseFile, and Quit last. Other orders are safe.

#include <cstdint>

#include "host_interface.h"  // FileInfo, WaveBlock
#include "settings.h"

struct DUH;
struct DUH_SIGRENDERER;

namespace trelkin {

struct RenderFormat {
  std::int32_t channels = 2;
  std::int32_t bits = 16;
  float volume = 1.0f;  // gain handed to the renderer
  float delta = 1.0f;   // renderer step per output sample, 65536 / rate
  std::int32_t separation = 100;  // percent of the mix's stereo width, applied before conversion
  long long fadeFrames = 0;       // frames of fade after the last pass; 0: it ends there
};

// What DUMB's loop callbacks of a renderer count down: the loop-backs left until the last
// pass ends, and what happens there.
struct LoopCount {
  int left = 1;
  bool playOn = false;  // at the last loop-back play on (into the fade) rather than end
  bool halted = false;  // an XM speed zero stopped the song
};

struct DecoderState {
  Settings* settings = nullptr;  // from Init to Quit
  DUH* module = nullptr;         // from OpenFile to CloseFile
  DUH_SIGRENDERER* renderer = nullptr;
  // Playback was placed at or past the end of the song: Decode gives the end, and no
  // renderer is needed for that.
  bool atEnd = false;
  // The renderer (or atEnd) was placed by Seek and nothing has been decoded since, so a
  // StartDecode that follows plays on from there.
  bool placedBySeek = false;
  RenderFormat format;
  // Unless songs loop for ever: the time to the end of the last pass, in DUMB's units
  // (-1: unknown), and whether a fade follows it (a song that an XM speed zero stops has
  // none), as the run-through measured them.
  long long songUnits = -1;
  bool fadeFollows = false;
  bool passesCutShort = false;  // the count of the passes stopped at DUMB's limit of work
  LoopCount loops;                     // the renderer's
  DUH_SIGRENDERER* scout = nullptr;    // renders no sound, a block ahead: finds where the last pass ends
  LoopCount scoutLoops;
  long long fadeDone = -1;             // frames of the fade played; -1 before the last pass ends
  long long fadeFrom = -1;             // where in the block being rendered the fade begins; -1: not in it
};

// The process-wide state, for the title lookup and for tests.
const DecoderState& Decoder();

// Creates the settings record with the defaults and registers DUMB's file access.
void Init();
// Releases the renderer, the module and DUMB's process-wide data, then the settings.
void Quit();
// Re-reads the settings, loads the file by content (a signature, or a .mod name for the
// old 15-sample MOD) and fills info; 1 on success, else 0.
int OpenFile(const Utf16Char* path, FileInfo* info);
// Starts rendering at the beginning, or where a Seek with nothing decoded since placed it;
// 1 on success, else 0.
int StartDecode();
// Restarts rendering at ms; the position reached in ms, or -1 with playback left as it was.
int Seek(std::int32_t ms);
// Renders into the block; 0 with PCM, 1 at the end of the stream, -1 without a renderer,
// and -1 when memory ran out, which ends the renderer (the song did not end).
int Decode(WaveBlock* block);
// Ends the renderer, if any.
void StopDecode();
// Unloads the module, if any (ending its renderer first).
void CloseFile();

// DUMB's units (1/65536 s) to milliseconds, truncated toward zero.
std::int32_t UnitsToMs(long units);

}  // namespace trelkin
