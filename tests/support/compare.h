#pragma once
// Plays the decoder's current stream block by block beside a reference stream and
// checks every block byte for byte, and that nothing past the recorded bytes is written.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "decoder.h"
#include "support/oracle.h"

namespace trelkin::testing {

struct PlayOutcome {
  long frames = 0;     // frames produced in all
  bool ended = false;  // Decode reported the end of the stream
  long lastBlockFrames = 0;
};

using DecodeFunction = std::function<int(WaveBlock*)>;

// Decodes blocks of blockBytes with decode until the end or until maxFrames frames,
// comparing each with the same number of frames rendered by reference. bits and
// channels are the stream's, as the host learnt them from OpenFile.
::testing::AssertionResult PlaysLike(const DecodeFunction& decode, int bits, int channels,
                                     OracleStream& reference, std::uint32_t blockBytes,
                                     long maxFrames, PlayOutcome* outcome = nullptr);

// The same through the decoder core.
::testing::AssertionResult PlaysLike(OracleStream& reference, std::uint32_t blockBytes,
                                     long maxFrames, PlayOutcome* outcome = nullptr);

}  // namespace trelkin::testing
