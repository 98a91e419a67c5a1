/*
 * Turns two control bytes into a render setup, the first through SettingsFor and the second mostly
 * through small tables, then pulls PCM from a stream block by block until it ends, fails or
 * reaches kMaxFrames.
 */
#include "mixer_render.h"

#include "module_input.h"

namespace trelkin::fuzz {
namespace {

const int kVolumes[8] = {100, 30, 60, 99, 250, 7, 399, -100};
const std::int32_t kRates[4] = {44100, 22050, 48000, 11025};
const std::uint32_t kBlocks[4] = {4096, 4098, 1u << 20, 4096};

}  // namespace

Setup SetupFor(std::uint8_t control, std::uint8_t more) {
  const Settings s = SettingsFor(control);
  Setup setup;
  testing::OracleParams& p = setup.params;
  p.runthrough = s.initialRunthrough != 0;
  p.channels = s.mono ? 1 : 2;
  p.bits = s.eightBit ? 8 : 16;
  p.looped = s.loopedPlayback != 0;
  p.quality = s.resamplingQuality > 2 ? 2 : s.resamplingQuality;
  p.rate = (control & kLowRate) ? 8000 : kRates[(more >> 4) & 3];
  // The plug-in's own gain computation (core/decoder.cpp).
  p.volume = static_cast<float>(kVolumes[more & 7]) * 0.01f;
  p.maxToMix = (more & 8) ? 16 : 256;
  setup.blockBytes = kBlocks[(more >> 6) & 3];
  // Index 3 asks for the same 4096 bytes as index 0 and differs only in rendering a single frame
  // first.
  setup.oneFrameFirst = ((more >> 6) & 3) == 3;
  return setup;
}

std::size_t Render(testing::OracleStream& stream, const Setup& setup, unsigned char* out) {
  const long frameBytes = setup.params.channels * setup.params.bits / 8;
  // Whole frames only: 4098 bytes of 16-bit stereo make 1024 frames, the last 2 bytes dropped.
  const long block = static_cast<long>(setup.blockBytes) / frameBytes;
  long done = 0;
  bool first = true;
  while (done < kMaxFrames) {
    long want = first && setup.oneFrameFirst ? 1 : block;
    first = false;
    if (want > kMaxFrames - done) want = kMaxFrames - done;
    const long n = stream.Render(want, out + done * frameBytes);
    if (n <= 0) break;
    done += n;
    // A short block counts as the end of the stream, so nothing more is asked for.
    if (n < want) break;
  }
  return static_cast<std::size_t>(done * frameBytes);
}

}  // namespace trelkin::fuzz
