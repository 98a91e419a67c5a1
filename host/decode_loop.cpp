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

class DecodeLoop {
 public:
  DecodeLoop(Playback& playback, AudioSink& sink, const LoopOptions& options, Keyboard* keys);
  LoopEnd Run();

 private:
  // What a key asks for between blocks; an end when it ends the file.
  std::optional<LoopEnd> Steer(Key key);
  std::optional<LoopEnd> SeekBy(std::int32_t stepMs);
  // One block into the sink; an end when the stream ended or a step failed.
  std::optional<LoopEnd> DecodeBlock();
  std::int64_t positionMs() const { return hereMs_ + layout_.MsOf(bytesHere_); }

  Playback& playback_;
  AudioSink& sink_;
  const LoopOptions& options_;
  Keyboard* keys_;
  PcmLayout layout_;
  std::vector<unsigned char> buffer_;
  std::uint64_t remaining_;  // bytes until the limit
  Progress progress_;
  std::int32_t hereMs_;          // where the stream started, or the last seek landed
  std::uint64_t bytesHere_ = 0;  // decoded since then
  bool paused_ = false;
  std::string error_;
};

DecodeLoop::DecodeLoop(Playback& playback, AudioSink& sink, const LoopOptions& options, Keyboard* keys)
    : playback_(playback),
      sink_(sink),
      options_(options),
      keys_(keys),
      layout_(playback.layout()),
      buffer_(options.blockBytes ? options.blockBytes : PlayerBlock(layout_)),
      remaining_(options.limitMs ? layout_.BytesOf(static_cast<std::uint64_t>(*options.limitMs))
                                 : std::numeric_limits<std::uint64_t>::max()),
      progress_(IsTerminal(Stream::Error) && options.verbosity != Verbosity::Quiet, playback.info().durationMs,
                options.title),
      hereMs_(options.startMs) {}

LoopEnd DecodeLoop::Run() {
  progress_.Update(hereMs_);
  std::optional<LoopEnd> end;
  while (!end && remaining_ > 0 && InterruptSignal() == 0) {
    end = Steer(keys_ ? keys_->Read() : Key::None);
    if (!end && paused_) {
      SleepMs(50);
    } else if (!end) {
      end = DecodeBlock();
    }
  }
  progress_.End();  // first, so that a message starts on a line of its own
  // Neither is an error: the caller ends quietly.
  if (InterruptSignal() != 0 || sink_.BrokenPipe()) return LoopEnd::Stopped;
  if (end == LoopEnd::Failed) Fail(error_);
  return end.value_or(LoopEnd::Ended);
}

std::optional<LoopEnd> DecodeLoop::Steer(Key key) {
  switch (key) {
    case Key::Quit:
    case Key::Next:
      sink_.Flush();
      return key == Key::Quit ? LoopEnd::Quit : LoopEnd::Next;
    case Key::Pause:
      paused_ = !paused_;
      sink_.Pause(paused_);
      progress_.SetState(paused_ ? "(paused)" : "");
      return std::nullopt;
    case Key::Back:
    case Key::Forward:
      return SeekBy(key == Key::Forward ? kSeekStepMs : -kSeekStepMs);
    case Key::None:
      break;
  }
  return std::nullopt;
}

std::optional<LoopEnd> DecodeLoop::SeekBy(std::int32_t stepMs) {
  const std::int64_t wanted = positionMs() + stepMs;
  const std::int32_t durationMs = playback_.info().durationMs;
  // Past the end of a song that doesn't loop is the next file.
  if (!options_.looped && durationMs > 0 && wanted >= durationMs) {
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
  remaining_ -= std::min<std::uint64_t>(remaining_, block.recorded);
  bytesHere_ += block.recorded;
  progress_.Update(positionMs());
  return std::nullopt;
}

}  // namespace

LoopEnd RunDecodeLoop(Playback& playback, AudioSink& sink, const LoopOptions& options, Keyboard* keys) {
  return DecodeLoop(playback, sink, options, keys).Run();
}

}  // namespace trelkin::host
