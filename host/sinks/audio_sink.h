#pragma once
// Where decoded PCM goes, whatever it is: a file or standard output (raw, WAV or FLAC),
// or the sound card. The one decode loop (decode_loop.h) writes to it, for render and for
// play alike.

#include <cstddef>
#include <string>

namespace trelkin::host {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  AudioSink(const AudioSink&) = delete;
  AudioSink& operator=(const AudioSink&) = delete;

  // Takes PCM bytes exactly as the plug-in produced them, in order; false with a one-line
  // reason.
  virtual bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) = 0;
  // Completes what was written, and nothing is written after it: a file gets its header's
  // sizes and its encoder's last frames and is closed; the card plays out its queue.
  virtual bool Finish(std::string* error) = 0;
  // Holds what was written where it is, or lets it go on: the card stops and starts; a
  // file has nothing to hold.
  virtual void Pause(bool /*paused*/) {}
  // Drops what was written and not yet delivered, so that what comes next (after a seek)
  // is heard at once: the card's queue; a file keeps every byte.
  virtual void Flush() {}
  // Whether bytes more can be written without waiting, after waiting up to waitMs for
  // the room: the card's ring may be full while its device plays; a file always has
  // room. The decode loop reads the keys again while it waits.
  virtual bool HasRoom(std::size_t /*bytes*/, int /*waitMs*/) { return true; }
  // The bytes written and not yet taken by the device (the card's run-ahead), which are
  // not heard yet; 0 for a file.
  virtual std::size_t QueuedBytes() const { return 0; }
  // Whether a write failed because the reader of a pipe went away: the run then ends
  // quietly, as a program in a pipeline does.
  virtual bool BrokenPipe() const { return false; }

 protected:
  AudioSink() = default;
};

}  // namespace trelkin::host
