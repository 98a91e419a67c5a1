#include "decode_loop.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "interrupt.h"
#include "platform.h"
#include "progress.h"

namespace trelkin::host {
namespace {

constexpr std::int32_t kSeekStepMs = 10000;
constexpr std::int32_t kSmallSeekStepMs = 1000;
// While the card has no room, the keys are read again this often.
constexpr int kRoomWaitMs = 20;

// The samples at full scale in a block: DUMB clips its mix to the range, so these are
// where the mix most likely went past it. 8-bit samples are unsigned.
std::uint64_t FullScaleSamples(const unsigned char* pcm, std::size_t bytes, int bits) {
  std::uint64_t count = 0;
  if (bits == 8) {
    for (std::size_t i = 0; i < bytes; ++i) count += pcm[i] == 0 || pcm[i] == 0xFF;
    return count;
  }
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const unsigned sample = pcm[i] | (pcm[i + 1] << 8);
    count += sample == 0x7FFF || sample == 0x8000;
  }
  return count;
}

class DecodeLoop {
 public:
  DecodeLoop(Playback& playback, AudioSink& sink, const LoopOptions& options, KeySource* keys);
  LoopEnd Run();
  const SampleCounts& counts() const { return counts_; }

 private:
  // What a key asks for between blocks; an end when it ends the file.
  std::optional<LoopEnd> Steer(Key key);
  std::optional<LoopEnd> SeekBy(std::int32_t stepMs);
  // One block into the sink; an end when the stream ended or a step failed.
  std::optional<LoopEnd> DecodeBlock();
  std::int64_t positionMs() const { return hereMs_ + layout_.MsOf(bytesHere_); }
  // Where the listener is: what the sink still holds of the blocks since the last
  // seek is not heard yet.
  std::int64_t heardMs() const {
    return hereMs_ + layout_.MsOf(bytesHere_ - std::min<std::uint64_t>(bytesHere_, sink_.QueuedBytes()));
  }

  Playback& playback_;
  AudioSink& sink_;
  const LoopOptions& options_;
  KeySource* keys_;
  PcmLayout layout_;
  std::vector<unsigned char> buffer_;
  std::uint64_t remaining_;  // bytes until the limit
  Progress progress_;
  std::int32_t hereMs_;          // where the stream started, or the last seek landed
  std::uint64_t bytesHere_ = 0;  // decoded since then
  bool paused_ = false;
  std::string error_;
  SampleCounts counts_;
};

DecodeLoop::DecodeLoop(Playback& playback, AudioSink& sink, const LoopOptions& options, KeySource* keys)
    : playback_(playback),
      sink_(sink),
      options_(options),
      keys_(keys),
      layout_(playback.layout()),
      buffer_(options.blockBytes ? options.blockBytes : PlayerBlock(layout_)),
      remaining_(options.limitMs ? layout_.BytesOf(static_cast<std::uint64_t>(*options.limitMs))
                                 : std::numeric_limits<std::uint64_t>::max()),
      progress_(IsTerminal(Stream::Error) && options.verbosity != Verbosity::Quiet, playback.info(), options.title),
      hereMs_(options.startMs) {}

LoopEnd DecodeLoop::Run() {
  progress_.Update(hereMs_);
  std::optional<LoopEnd> end;
  while (!end && remaining_ > 0 && InterruptSignal() == 0) {
    end = Steer(keys_ ? keys_->Read() : Key::None);
    if (end) break;
    if (paused_) {
      SleepMs(50);
    } else if (sink_.HasRoom(std::min<std::uint64_t>(buffer_.size(), remaining_), kRoomWaitMs)) {
      end = DecodeBlock();
    }
  }
  // At the end, the line shows all that was decoded, the card's last blocks included.
  if (!end || end == LoopEnd::Ended) progress_.Update(positionMs());
  progress_.End();  // first, so that a message starts on a line of its own
  // Neither is an error: the caller ends quietly.
  if (InterruptSignal() != 0 || sink_.BrokenPipe()) return LoopEnd::Stopped;
  if (end == LoopEnd::Failed) Fail(error_);
  return end.value_or(LoopEnd::Ended);
}

std::optional<LoopEnd> DecodeLoop::Steer(Key key) {
  switch (key) {
    case Key::Quit:
      sink_.Flush();
      return LoopEnd::Quit;
    case Key::Next:
      sink_.Flush();
      return LoopEnd::Next;
    case Key::Previous:
      sink_.Flush();
      return LoopEnd::Previous;
    case Key::Help:
      progress_.Say(kKeysHelp);
      return std::nullopt;
    case Key::Pause:
      paused_ = !paused_;
      sink_.Pause(paused_);
      progress_.SetState(paused_ ? "(paused)" : "");
      return std::nullopt;
    case Key::Back:
    case Key::Forward:
      return SeekBy(key == Key::Forward ? kSeekStepMs : -kSeekStepMs);
    case Key::StepBack:
    case Key::StepForward:
      return SeekBy(key == Key::StepForward ? kSmallSeekStepMs : -kSmallSeekStepMs);
    case Key::None:
      break;
  }
  return std::nullopt;
}

std::optional<LoopEnd> DecodeLoop::SeekBy(std::int32_t stepMs) {
  const std::int64_t wanted = heardMs() + stepMs;
  const FileInfo& info = playback_.info();
  // Past the end of a song that doesn't loop is the next file; a length that is only a
  // lower bound is no end.
  if (!options_.looped && LengthIsKnown(info) && wanted >= info.durationMs) {
    sink_.Flush();
    return LoopEnd::Next;
  }
  const auto target = static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 0, INT32_MAX));
  if (const std::optional<std::int32_t> reached = playback_.TrySeek(target)) {
    sink_.Flush();
    hereMs_ = *reached;
    bytesHere_ = 0;
    progress_.Update(*reached);
  }
  return std::nullopt;
}

std::optional<LoopEnd> DecodeLoop::DecodeBlock() {
  const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer_.size(), remaining_));
  WaveBlock block = {buffer_.data(), length, 0};
  bool ended = false;
  error_ = playback_.Decode(block, &ended);
  if (ended) return LoopEnd::Ended;
  if (!error_.empty() || !sink_.Write(buffer_.data(), block.recorded, &error_)) return LoopEnd::Failed;
  counts_.clipped += FullScaleSamples(buffer_.data(), block.recorded, layout_.bits);
  counts_.samples += block.recorded / (layout_.bits / 8);
  remaining_ -= std::min<std::uint64_t>(remaining_, block.recorded);
  bytesHere_ += block.recorded;
  progress_.Update(heardMs());
  return std::nullopt;
}

}  // namespace

LoopEnd RunDecodeLoop(Playback& playback, AudioSink& sink, const LoopOptions& options, KeySource* keys,
                      SampleCounts* counts) {
  DecodeLoop loop(playback, sink, options, keys);
  const LoopEnd end = loop.Run();
  *counts = loop.counts();
  return end;
}

}  // namespace trelkin::host
