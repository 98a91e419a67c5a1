// The sound card through PortAudio's callback, on its default output device (ALSA's
// default PCM on Linux, or JACK's, whichever PortAudio picks), at a low latency asked
// for and said with -v: the callback takes the frames from the card's ring.

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "fed_card.h"
#include "interrupt.h"
#include "sound_card.h"

namespace trelkin::host {
namespace {

// What the stream is asked to hold: low enough that a seek is heard at once, high
// enough for a desktop's sound server to keep fed.
constexpr double kLatencySeconds = 0.05;
// How long the callback waits for frames the decoder hasn't written yet (the moment
// after a seek, the next file opening) before it plays silence. A real device runs dry
// meanwhile whatever the callback does, so the wait costs nothing; it keeps a device
// that takes frames as fast as they come (ALSA's null and file plug-ins) from being
// handed silence when the machine is busy.
constexpr int kStallWaitMs = 3000;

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

class PortAudioDevice final : public CardDevice {
 public:
  ~PortAudioDevice() override {
    if (stream_) {
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
    if (initialized_) Pa_Terminate();
  }

  bool Open(const PcmLayout& layout, std::string* error) {
    frame_ = layout.FrameBytes();
    silence_ = layout.bits == 8 ? 0x80 : 0;
    rate_ = layout.rate;
    PaError status = Pa_Initialize();
    initialized_ = status == paNoError;
    if (initialized_ && Pa_GetDefaultOutputDevice() == paNoDevice) {
      if (error) *error = "cannot open the sound card: there is no output device";
      return false;
    }
    if (initialized_) {
      PaStreamParameters output = {};
      output.device = Pa_GetDefaultOutputDevice();
      output.channelCount = layout.channels;
      output.sampleFormat = layout.bits == 8 ? paUInt8 : paInt16;
      output.suggestedLatency = kLatencySeconds;
      // The device starts with the song's first frames, not a buffer of silence.
      status = Pa_OpenStream(&stream_, nullptr, &output, layout.rate, paFramesPerBufferUnspecified,
                             paClipOff | paPrimeOutputBuffersUsingStreamCallback, &PortAudioDevice::Callback, this);
    }
    if (status != paNoError) {
      stream_ = nullptr;
      if (error) *error = std::string("cannot open the sound card: ") + ErrorText(status);
      return false;
    }
    return true;
  }

  bool Start(PcmRing& ring, std::string* error) override {
    ring_ = &ring;
    const PaError status = Pa_StartStream(stream_);
    if (status != paNoError) {
      if (error) *error = std::string("cannot play: ") + ErrorText(status);
      return false;
    }
    return true;
  }

  void Pause(bool paused) override {
    // Stopping lets the little the device holds play out, so nothing is lost over a pause.
    if (paused) {
      Pa_StopStream(stream_);
    } else {
      Pa_StartStream(stream_);
    }
  }

  bool PlayOut(std::string* error) override {
    // The callback ends the stream once the ring has run dry; the device then plays
    // what it holds.
    while (Pa_IsStreamActive(stream_) == 1 && InterruptSignal() == 0) Pa_Sleep(5);
    const PaError status = Pa_StopStream(stream_);
    if (status != paNoError && status != paStreamIsStopped) {
      if (error) *error = std::string("cannot play: ") + ErrorText(status);
      return false;
    }
    return true;
  }

  bool Failed(std::string* why) const override {
    // The callback ends the stream only once the ring has finished; PortAudio ends it
    // when the device fails.
    if (Pa_IsStreamActive(stream_) == 1 || ring_->Finished()) return false;
    *why = "the sound card stopped playing";
    return true;
  }

  std::uint32_t latencyFrames() const override {
    const PaStreamInfo* info = stream_ ? Pa_GetStreamInfo(stream_) : nullptr;
    return info ? static_cast<std::uint32_t>(std::lround(info->outputLatency * rate_)) : 0;
  }

 private:
  static int Callback(const void* /*input*/, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* /*time*/, PaStreamCallbackFlags /*flags*/, void* data) {
    auto* self = static_cast<PortAudioDevice*>(data);
    auto* out = static_cast<unsigned char*>(output);
    const std::size_t bytes = frames * self->frame_;
    const std::size_t taken = self->ring_->Take(out, bytes, kStallWaitMs);
    std::memset(out + taken, self->silence_, bytes - taken);
    return self->ring_->Finished() ? paComplete : paContinue;
  }

  const QuietStderr quiet_;  // first: it outlasts the stream and PortAudio itself
  PaStream* stream_ = nullptr;
  PcmRing* ring_ = nullptr;
  bool initialized_ = false;
  std::size_t frame_ = 4;
  int silence_ = 0;
  int rate_ = 44100;
};

}  // namespace

std::unique_ptr<SoundCard> SoundCard::Open(const PcmLayout& layout, std::string* error) {
  std::unique_ptr<PortAudioDevice> device(new PortAudioDevice);
  if (!device->Open(layout, error)) return nullptr;
  return std::unique_ptr<SoundCard>(new FedCard(layout, std::move(device)));
}

}  // namespace trelkin::host
