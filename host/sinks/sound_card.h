#pragma once
// The sound card, as play writes to it: the plug-in's PCM, queued in order. One
// implementation per system: PortAudio's callback fed from a ring (fed_card.h) where
// there is no waveOut, waveOut on Windows (what the player itself plays through).

#include <cstdint>
#include <memory>
#include <string>

#include "audio_sink.h"
#include "pcm_layout.h"

namespace trelkin::host {

// As a sink: Write queues whole frames, waiting while the device's queue is full; Finish
// waits until everything queued has been played; Pause holds playback where it is or
// lets it go on; Flush drops what is queued and not yet played.
class SoundCard : public AudioSink {
 public:
  // The frames the device itself holds, which a seek can't take back; 0 when the
  // device doesn't say.
  virtual std::uint32_t latencyFrames() const { return 0; }

  // The default output device, opened for this layout; nullptr with a one-line reason.
  static std::unique_ptr<SoundCard> Open(const PcmLayout& layout, std::string* error);
};

}  // namespace trelkin::host
