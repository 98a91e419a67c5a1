/*
 * Runs a decoder and a reference in step, one block at a time, and stops at the first difference
 * with a message that says what differed. Both must start at the same point of the stream, as
 * nothing here rewinds or aligns them. The shorter overload supplies Decode and the current format
 * of Decoder(), so a stream must be open by then.
 */
#include "compare.h"

#include <cstring>
#include <vector>

#include "decoder.h"

namespace trelkin::testing {

::testing::AssertionResult PlaysLike(const DecodeFunction& decode, int bits, int channels,
                                     OracleStream& reference, std::uint32_t blockBytes,
                                     long maxFrames, PlayOutcome* outcome) {
  constexpr unsigned char kUntouched = 0xA5;
  constexpr std::uint32_t kSlack = 16;  // bytes past the block that must stay as they were
  constexpr std::uint32_t kUnwritten = 0xDEADBEEF;
  const std::uint32_t frameBytes = static_cast<std::uint32_t>(bits / 8 * channels);
  // At 16 bits and 2 channels a frame is 4 bytes, so a block of 4098 bytes holds 1024 frames and
  // its last 2 bytes must stay untouched.
  const long framesPerBlock = static_cast<long>(blockBytes / frameBytes);

  std::vector<unsigned char> out(blockBytes + kSlack), expected(blockBytes);
  PlayOutcome result;
  // The limit is tested between blocks, so the count may pass it: with 1024 frames a block and
  // maxFrames 1500, 2048 are played.
  for (long block = 0; result.frames < maxFrames; ++block) {
    std::memset(out.data(), kUntouched, out.size());
    WaveBlock wave{out.data(), blockBytes, kUnwritten};
    const int code = decode(&wave);
    // Rendered before the code is looked at, so that an end reported by decode can be checked
    // against the reference's own.
    const long n = reference.Render(framesPerBlock, expected.data());
    if (code == 1) {
      if (n != 0) return ::testing::AssertionFailure() << "ended early at block " << block;
      if (wave.recorded != kUnwritten)
        return ::testing::AssertionFailure() << "the end of the stream wrote bytes recorded";
      result.ended = true;
      break;
    }
    if (code != 0) return ::testing::AssertionFailure() << "Decode returned " << code;
    if (n == 0) return ::testing::AssertionFailure() << "reference ended at block " << block;
    if (wave.recorded != static_cast<std::uint32_t>(n) * frameBytes)
      return ::testing::AssertionFailure()
             << "block " << block << ": recorded " << wave.recorded << ", expected " << n * frameBytes;
    if (std::memcmp(out.data(), expected.data(), wave.recorded) != 0)
      return ::testing::AssertionFailure() << "PCM differs in block " << block;
    for (std::size_t i = wave.recorded; i < out.size(); ++i) {
      if (out[i] != kUntouched)
        return ::testing::AssertionFailure() << "block " << block << ": byte " << i << " past the PCM was written";
    }
    result.frames += n;
    result.lastBlockFrames = n;
  }
  // A failure returns earlier and leaves the caller's outcome as it was.
  if (outcome) *outcome = result;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PlaysLike(OracleStream& reference, std::uint32_t blockBytes,
                                     long maxFrames, PlayOutcome* outcome) {
  const RenderFormat& format = Decoder().format;
  return PlaysLike(Decode, format.bits, format.channels, reference, blockBytes, maxFrames, outcome);
}

}  // namespace trelkin::testing
