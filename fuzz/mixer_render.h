#pragma once
// What fuzz_mixer and its upstream renderer (fuzz_mixer_upstream) share: how an input's
// control bytes become a render setup, how a setup is rendered, and the memory in which
// the renderer hands unmodified DUMB's PCM back.

#include <cstddef>
#include <cstdint>

#include "support/oracle.h"

namespace trelkin::fuzz {

inline constexpr long kMaxFrames = 3 * 44100;  // the most rendered per input
inline constexpr std::size_t kMaxFrameBytes = 4;
// How long unmodified DUMB may take over one input before it counts as hung.
inline constexpr unsigned kUpstreamSeconds = 5;

struct Setup {
  testing::OracleParams params;
  std::uint32_t blockBytes;
  bool oneFrameFirst;
};

// The setup that fuzz_mixer's two control bytes stand for (fuzz_mixer.cpp says how).
Setup SetupFor(std::uint8_t control, std::uint8_t more);

// Renders up to kMaxFrames frames in the setup's blocks into out; the bytes rendered.
std::size_t Render(testing::OracleStream& stream, const Setup& setup, unsigned char* out);

// Unmodified DUMB's rendering, written by the renderer's child for each input.
struct UpstreamPcm {
  volatile int finished;  // 0: died on the way, 1: refused, 2: rendered
  volatile std::size_t bytes;
  unsigned char pcm[kMaxFrames * kMaxFrameBytes];
};

// The renderer's answer to each setup fuzz_mixer writes to it: one byte.
enum UpstreamVerdict : char { kUpstreamSkip = 's', kUpstreamRendered = 'r' };

}  // namespace trelkin::fuzz
