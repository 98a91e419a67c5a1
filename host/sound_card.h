#pragma once
// The sound card, as play writes to it: the plug-in's PCM, queued in order. One
// implementation per system: PortAudio where there is no waveOut, waveOut on Windows
// (what the player itself plays through).

#include <cstddef>
#include <memory>
#include <string>

#include "audio_output.h"

namespace trelkin::host {

class SoundCard {
 public:
  // The default output device, opened for this layout; nullptr with a one-line reason.
  static std::unique_ptr<SoundCard> Open(const PcmLayout& layout, std::string* error);
  virtual ~SoundCard() = default;
  SoundCard(const SoundCard&) = delete;
  SoundCard& operator=(const SoundCard&) = delete;

  // Queues the bytes (whole frames), waiting while the device's queue is full.
  virtual bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) = 0;
  // Waits until everything queued has been played; nothing more is written after it.
  virtual bool Drain(std::string* error) = 0;
  // Holds playback where it is, or lets it go on.
  virtual void Pause(bool paused) = 0;
  // Drops what is queued and not yet played, so that what comes next (after a seek) is
  // heard at once.
  virtual void Flush() = 0;

 protected:
  SoundCard() = default;
};

}  // namespace trelkin::host
