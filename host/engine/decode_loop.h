#pragma once
// The one decode loop: blocks from a started module into a sink, until the stream ends,
// the limit is reached, or a key or a signal stops it. render runs it into a file or
// standard output, play into the sound card with the keys read between blocks and
// while the card has no room for the next one.

#include <cstdint>
#include <optional>
#include <string>

#include "audio_sink.h"
#include "keyboard.h"
#include "messages.h"
#include "playback.h"

namespace trelkin::host {

struct LoopOptions {
  std::int32_t startMs = 0;             // where the stream starts: the position a seek reached
  std::optional<std::int32_t> limitMs;  // stop after this much audio, cut to the frame
  std::uint32_t blockBytes = 0;         // asked for per Decode call; 0: the player's block
  Verbosity verbosity = Verbosity::Normal;
  std::string title;                    // on the progress line, after the times
  bool looped = false;                  // the song loops, so a seek past its end plays on
};

// Ended: the stream ended or the limit was reached. Next, Previous, Quit: a key asked.
// Failed: the plug-in or the sink failed, said as one line. Stopped: a signal, or a
// pipe's reader gone; nothing is said.
enum class LoopEnd { Ended, Next, Previous, Quit, Failed, Stopped };

// Decodes into the sink, drawing the progress line on a terminal. The limit is cut
// exactly: the last block asks only for the frames still wanted, so the sink gets
// floor(limit x rate / 1000) frames whatever the block size, and every byte recorded.
// *counts: the samples decoded, and how many of them were at full scale, where the mix
// was most likely clipped.
// keys: nullptr when none are read. Positions (the progress line, a key's seek) are
// those heard: what the sink holds unplayed is not yet.
struct SampleCounts {
  std::uint64_t samples = 0;  // decoded
  std::uint64_t clipped = 0;  // of them, at full scale
};
LoopEnd RunDecodeLoop(Playback& playback, AudioSink& sink, const LoopOptions& options, KeySource* keys,
                      SampleCounts* counts);

}  // namespace trelkin::host
