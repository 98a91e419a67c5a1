// FLAC through libsndfile, which streams it to pipes as well as to files (on a file it
// also goes back to write the total length into the stream's header).

#include <sndfile.h>

#include <utility>
#include <vector>

#include "flac_output.h"

namespace trelkin::host {
namespace {

class FlacOutput final : public AudioOutput {
 public:
  FlacOutput(OutputTarget target, const PcmLayout& layout) : AudioOutput(std::move(target)), layout_(layout) {}
  ~FlacOutput() override { Release(); }

  bool Begin(std::string* error) {
    SF_INFO info = {};
    info.samplerate = layout_.rate;
    info.channels = layout_.channels;
    info.format = SF_FORMAT_FLAC | (layout_.bits == 8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16);
    file_ = sf_open_fd(fd(), SFM_WRITE, &info, SF_FALSE);
    if (!file_ && error) *error = "cannot write FLAC to " + name() + ": " + sf_strerror(nullptr);
    return file_ != nullptr;
  }

  bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) override {
    // libsndfile takes whole frames of 16-bit samples: 8-bit unsigned samples are
    // centred and scaled up, which it scales back down exactly for the 8-bit stream.
    const std::size_t sample_bytes = static_cast<std::size_t>(layout_.bits / 8);
    samples_.resize(bytes / sample_bytes);
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      if (sample_bytes == 1) {
        samples_[i] = static_cast<short>((pcm[i] - 128) * 256);
      } else {
        samples_[i] = static_cast<short>(static_cast<std::uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
      }
    }
    const auto frames = static_cast<sf_count_t>(samples_.size() / static_cast<std::size_t>(layout_.channels));
    if (sf_writef_short(file_, samples_.data(), frames) != frames) {
      if (error) *error = "cannot write " + name() + ": " + sf_strerror(file_);
      return false;
    }
    return true;
  }

  bool Finish(std::string* error) override {
    SNDFILE* file = file_;
    file_ = nullptr;
    if (sf_close(file) != 0) {
      if (error) *error = "cannot finish " + name() + ": " + sf_strerror(nullptr);
      return false;
    }
    return Close(error);
  }

  // The encoder writes what it still holds while the descriptor is open.
  void Discard() override {
    Release();
    AudioOutput::Discard();
  }

 private:
  void Release() {
    if (file_) sf_close(file_);
    file_ = nullptr;
  }

  PcmLayout layout_;
  SNDFILE* file_ = nullptr;
  std::vector<short> samples_;
};

}  // namespace

bool FlacAvailable(std::string*) { return true; }

std::unique_ptr<AudioOutput> OpenFlacOutput(OutputTarget target, const PcmLayout& layout, std::string* error) {
  std::unique_ptr<FlacOutput> flac(new FlacOutput(std::move(target), layout));
  if (!flac->Begin(error)) {
    flac->Discard();
    return nullptr;
  }
  return flac;
}

}  // namespace trelkin::host
