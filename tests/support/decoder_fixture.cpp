/*
 * Drives the decoder through whole files for the tests, either beside a DUMB reference stream for
 * comparison or alone, collecting its PCM. PlaysLikeDumb opens its file itself, whereas PlayToEnd
 * needs one opened beforehand, which OpenAndTag can provide because it leaves its file open.
 */
#include "support/decoder_fixture.h"

#include <cstdint>

#include "tags.h"

namespace trelkin::testing {

::testing::AssertionResult DecoderTest::PlaysLikeDumb(const std::string& path, const OracleParams& params,
                                                    std::uint32_t blockBytes, long maxFrames,
                                                    PlayOutcome* outcome) {
  FileInfo info{};
  if (Open(path, &info) != 1) return ::testing::AssertionFailure() << "OpenFile refused " << path;
  if (StartDecode() != 1) return ::testing::AssertionFailure() << "StartDecode failed on " << path;
  OracleStream reference;
  if (!reference.Open(path, params)) return ::testing::AssertionFailure() << "DUMB can't open " << path;
  return PlaysLike(reference, blockBytes, maxFrames, outcome);
}

PlayingTest::Played PlayingTest::PlayToEnd(long maxFrames) {
  Played out;
  if (StartDecode() != 1) return out;
  std::vector<unsigned char> buffer(16384);
  const RenderFormat& format = Decoder().format;  // as the open file plays
  // 16-bit stereo gives 2 * 16 / 8 = 4 bytes a frame, so a full 16384-byte block counts as 4096
  // frames.
  const long frameBytes = format.channels * format.bits / 8;
  while (out.frames < maxFrames) {
    WaveBlock block{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
    const int result = Decode(&block);
    if (result != 0) {
      // Another nonzero result also stops the loop but leaves ended false.
      out.ended = result == 1;
      break;
    }
    out.pcm.insert(out.pcm.end(), buffer.begin(), buffer.begin() + block.recorded);
    out.frames += static_cast<long>(block.recorded) / frameBytes;
  }
  StopDecode();
  return out;
}

PlayingTest::Opened PlayingTest::OpenAndTag(const std::string& path) {
  Opened out;
  // A process's peak never falls, so the difference shows only growth beyond the earlier peak.
  const std::size_t before = PeakMemoryBytes();
  out.open = Open(path, &out.info);
  TagRecord tag{};
  out.tag = GetFileTag(U16(path).c_str(), &tag);
  out.addedMemory = PeakMemoryBytes() - before;
  if (out.tag == 1) out.title = U8(tag.text[0]);
  return out;
}

}  // namespace trelkin::testing
