// The sound card through the waveOut API, on the wave mapper (the user's default
// device): what the player itself plays through. A few buffers go round: each is
// filled, handed to the device, and taken back when the device says it is done.

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sound_card.h"

namespace trelkin::host {
namespace {

// Eight buffers of 1/16 s: half a second queued at most.
constexpr int kBuffers = 8;
constexpr int kBuffersPerSecond = 16;

std::string MmError(const char* what, MMRESULT result) {
  wchar_t text[MAXERRORLENGTH] = {};
  waveOutGetErrorTextW(result, text, MAXERRORLENGTH);
  std::string narrow;
  for (const wchar_t* c = text; *c; ++c) narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
  return std::string(what) + ": " + (narrow.empty() ? "error " + std::to_string(result) : narrow);
}

class WaveOutCard final : public SoundCard {
 public:
  ~WaveOutCard() override {
    if (device_) {
      waveOutReset(device_);
      for (WAVEHDR& header : headers_) {
        if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device_, &header, sizeof header);
      }
      waveOutClose(device_);
    }
    if (done_) CloseHandle(done_);
  }

  bool Start(const PcmLayout& layout, std::string* error) {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(layout.channels);
    format.nSamplesPerSec = static_cast<DWORD>(layout.rate);
    format.wBitsPerSample = static_cast<WORD>(layout.bits);
    format.nBlockAlign = static_cast<WORD>(layout.FrameBytes());
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const MMRESULT result = waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done_), 0,
                                        CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
      device_ = nullptr;
      if (error) *error = MmError("cannot open the sound card", result);
      return false;
    }
    const std::size_t bytes = format.nAvgBytesPerSec / kBuffersPerSecond / format.nBlockAlign * format.nBlockAlign;
    for (int i = 0; i < kBuffers; ++i) {
      data_[i].resize(bytes);
      headers_[i] = {};
      headers_[i].lpData = reinterpret_cast<LPSTR>(data_[i].data());
    }
    return true;
  }

  bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) override {
    while (bytes > 0) {
      WAVEHDR& header = headers_[next_];
      std::vector<unsigned char>& data = data_[next_];
      if (filled_ == 0 && !WaitFor(header, error)) return false;
      const std::size_t n = std::min(bytes, data.size() - filled_);
      std::memcpy(data.data() + filled_, pcm, n);
      filled_ += n;
      pcm += n;
      bytes -= n;
      if (filled_ == data.size() && !Submit(error)) return false;
    }
    return true;
  }

  // Room is the rest of the buffer being filled and every buffer the device has given
  // back; the decode loop reads the keys while there is too little.
  bool HasRoom(std::size_t bytes, int waitMs) override {
    if (Room() >= bytes) return true;
    WaitForSingleObject(done_, static_cast<DWORD>(waitMs));
    return Room() >= bytes;
  }

  bool Finish(std::string* error) override {
    if (filled_ > 0 && !Submit(error)) return false;
    for (WAVEHDR& header : headers_) {
      if (!WaitFor(header, error)) return false;
    }
    return true;
  }

  void Pause(bool paused) override {
    if (paused) {
      waveOutPause(device_);
    } else {
      waveOutRestart(device_);
    }
  }

  void Flush() override {
    // Every queued buffer comes back marked done.
    waveOutReset(device_);
    filled_ = 0;
  }

 private:
  std::size_t Room() const {
    std::size_t room = 0;
    for (int i = 0; i < kBuffers; ++i) {
      const WAVEHDR& header = headers_[(next_ + i) % kBuffers];
      // Still the device's: the buffer being filled never is, as it was waited for.
      if ((header.dwFlags & WHDR_PREPARED) && !(header.dwFlags & WHDR_DONE)) break;
      room += data_[(next_ + i) % kBuffers].size() - (i == 0 ? filled_ : 0);
    }
    return room;
  }

  // Waits until the device has given the buffer back, and unprepares it.
  bool WaitFor(WAVEHDR& header, std::string* error) {
    while ((header.dwFlags & WHDR_PREPARED) && !(header.dwFlags & WHDR_DONE)) WaitForSingleObject(done_, 100);
    if (header.dwFlags & WHDR_PREPARED) {
      const MMRESULT result = waveOutUnprepareHeader(device_, &header, sizeof header);
      if (result != MMSYSERR_NOERROR) {
        if (error) *error = MmError("cannot play", result);
        return false;
      }
    }
    return true;
  }

  bool Submit(std::string* error) {
    WAVEHDR& header = headers_[next_];
    header.dwBufferLength = static_cast<DWORD>(filled_);
    header.dwFlags = 0;
    MMRESULT result = waveOutPrepareHeader(device_, &header, sizeof header);
    if (result == MMSYSERR_NOERROR) result = waveOutWrite(device_, &header, sizeof header);
    if (result != MMSYSERR_NOERROR) {
      if (error) *error = MmError("cannot play", result);
      return false;
    }
    filled_ = 0;
    next_ = (next_ + 1) % kBuffers;
    return true;
  }

  HWAVEOUT device_ = nullptr;
  HANDLE done_ = nullptr;
  WAVEHDR headers_[kBuffers] = {};
  std::vector<unsigned char> data_[kBuffers];
  int next_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace

std::unique_ptr<SoundCard> SoundCard::Open(const PcmLayout& layout, std::string* error) {
  std::unique_ptr<WaveOutCard> card(new WaveOutCard);
  if (!card->Start(layout, error)) return nullptr;
  return card;
}

}  // namespace trelkin::host
