/*
 * Converts between time and bytes in whole frames, and checks and compares layouts.
 */
#include "pcm_layout.h"

namespace trelkin::host {

std::uint64_t PcmLayout::BytesOf(std::uint64_t ms) const {
  // Dividing before FrameBytes keeps frames whole: 15 ms at 11025 Hz gives 165 frames.
  return ms * static_cast<std::uint64_t>(rate) / 1000 * FrameBytes();
}

std::int64_t PcmLayout::MsOf(std::uint64_t bytes) const {
  return static_cast<std::int64_t>(bytes / FrameBytes() * 1000 / static_cast<std::uint64_t>(rate));
}

bool PcmLayout::operator==(const PcmLayout& other) const {
  return channels == other.channels && rate == other.rate && bits == other.bits;
}

bool IsPlayableLayout(const FileInfo& info) {
  return (info.channels == 1 || info.channels == 2) && (info.bits == 8 || info.bits == 16) && info.sampleRate > 0;
}

std::uint32_t PlayerBlock(const PcmLayout& layout) {
  // 44100 Hz in 16-bit stereo meets all four conditions: 1024 << 4 is 16384.
  return 1024u << ((layout.rate > 11025) + (layout.rate > 22050) + (layout.channels > 1) + (layout.bits > 8));
}

}  // namespace trelkin::host
