// The sound card through PortAudio's blocking interface, on its default output device
// (ALSA's default PCM on Linux, or JACK's, whichever PortAudio picks).

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <string>

#include "sound_card.h"

namespace trelkin::host {
namespace {

// PortAudio asks every host interface it knows about its devices as it starts; those
// that aren't there (no JACK server, ALSA's unused plug-ins) say so on stderr, and when
// the device fails as it plays, PortAudio's debug prints name the lines of its source
// that saw it: lines that mean nothing to a user of this program. Debian's PortAudio
// keeps its call for routing those prints (PaUtil_SetDebugPrintFunction) to itself, so
// descriptor 2 goes to /dev/null for as long as the card is open; the host's own
// messages go through a copy made at its start (platform.h), and PortAudio's errors
// come back as codes, reported in its words.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// PortAudio's text for an error; for one of the host interface's, that interface's own
// reason (ALSA's "No space left on device") rather than "Unanticipated host error".
std::string ErrorText(PaError status) {
  const PaHostErrorInfo* host = status == paUnanticipatedHostError ? Pa_GetLastHostErrorInfo() : nullptr;
  if (host && host->errorText && *host->errorText) return host->errorText;
  return Pa_GetErrorText(status);
}

class PortAudioCard final : public SoundCard {
 public:
  ~PortAudioCard() override {
    if (stream_) {
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
    if (initialized_) Pa_Terminate();
  }

  bool Start(const PcmLayout& layout, std::string* error) {
    frame_ = layout.FrameBytes();
    PaError status = Pa_Initialize();
    initialized_ = status == paNoError;
    if (initialized_) {
      status = Pa_OpenDefaultStream(&stream_, 0, layout.channels, layout.bits == 8 ? paUInt8 : paInt16,
                                    layout.rate, paFramesPerBufferUnspecified, nullptr, nullptr);
    }
    if (status == paNoError) status = Pa_StartStream(stream_);
    if (status != paNoError) {
      if (error) *error = std::string("cannot open the sound card: ") + ErrorText(status);
      return false;
    }
    return true;
  }

  bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) override {
    if (paused_) Pause(false);
    const PaError status = Pa_WriteStream(stream_, pcm, static_cast<unsigned long>(bytes / frame_));
    // An underflow only means the card ran dry for a moment; it plays on.
    if (status != paNoError && status != paOutputUnderflowed) {
      if (error) *error = std::string("cannot play: ") + ErrorText(status);
      return false;
    }
    return true;
  }

  bool Finish(std::string* error) override {
    // Stopping waits for the queue to play out.
    const PaError status = Pa_StopStream(stream_);
    if (status != paNoError) {
      if (error) *error = std::string("cannot play: ") + ErrorText(status);
      return false;
    }
    return true;
  }

  void Pause(bool paused) override {
    if (paused == paused_) return;
    paused_ = paused;
    // Stopping lets the little that is queued play out, so nothing is lost over a pause.
    if (paused) {
      Pa_StopStream(stream_);
    } else {
      Pa_StartStream(stream_);
    }
  }

  void Flush() override {
    Pa_AbortStream(stream_);
    if (!paused_) Pa_StartStream(stream_);
  }

 private:
  const QuietStderr quiet_;  // first: it outlasts the stream and PortAudio itself
  PaStream* stream_ = nullptr;
  bool initialized_ = false;
  bool paused_ = false;
  std::size_t frame_ = 4;
};

}  // namespace

std::unique_ptr<SoundCard> SoundCard::Open(const PcmLayout& layout, std::string* error) {
  std::unique_ptr<PortAudioCard> card(new PortAudioCard);
  if (!card->Start(layout, error)) return nullptr;
  return card;
}

}  // namespace trelkin::host
