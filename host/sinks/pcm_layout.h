#pragma once
// The plug-in's sample layout, as OpenFile reports it, and the amounts of audio in it.

#include <cstddef>
#include <cstdint>

#include "host_interface.h"

namespace trelkin::host {

// Interleaved, 16-bit signed little-endian or 8-bit unsigned.
struct PcmLayout {
  int channels;
  int rate;
  int bits;

  static PcmLayout Of(const FileInfo& info) { return {info.channels, info.sampleRate, info.bits}; }
  std::size_t FrameBytes() const { return static_cast<std::size_t>(channels) * (bits / 8); }
  // The bytes of so many milliseconds: floor(ms x rate / 1000) frames.
  std::uint64_t BytesOf(std::uint64_t ms) const;
  // The milliseconds of so many bytes, whole frames only.
  std::int64_t MsOf(std::uint64_t bytes) const;
  bool operator==(const PcmLayout& other) const;
};

// Whether the host can write and play what OpenFile reported: one or two channels of 8 or
// 16 bits, at some rate.
bool IsPlayableLayout(const FileInfo& info);

// The block GSPlayer asks for, its output buffer: 1024 bytes, doubled for each of a rate
// above 11025 Hz, a rate above 22050 Hz, two channels and 16 bits. The last block of a
// song depends on the block size, so the host asks for this one by default, and then
// renders what the player plays.
std::uint32_t PlayerBlock(const PcmLayout& layout);

}  // namespace trelkin::host
