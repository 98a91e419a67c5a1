#include "audio_output.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace trelkin::host {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void PutLe(unsigned char* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

class RawOutput final : public AudioOutput {
 public:
  using AudioOutput::AudioOutput;
  bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) override {
    return WriteAll(pcm, bytes, error);
  }
  bool Finish(std::string* error) override { return Close(error); }
};

// WAV written by hand rather than through libsndfile, which refuses to write WAV to a
// pipe: its header holds the sizes, known only at the end. The header goes out first
// with both sizes at 0xFFFFFFFF, the usual mark of a stream of unknown length that
// players such as aplay read to the end; when the output can seek, Finish puts the real
// sizes in. The PCM the plug-in makes is already WAV's layout, so it is copied as is.
class WavOutput final : public AudioOutput {
 public:
  WavOutput(int fd, std::string name, std::string created, bool owns_fd, const PcmLayout& layout)
      : AudioOutput(fd, std::move(name), std::move(created), owns_fd), layout_(layout) {}

  bool Begin(std::string* error) {
    struct stat st;
    // O_APPEND would send the header's patch to the end of the file instead.
    seekable_ = fstat(fd(), &st) == 0 && S_ISREG(st.st_mode) && !(fcntl(fd(), F_GETFL) & O_APPEND);
    if (seekable_) {
      start_ = lseek(fd(), 0, SEEK_CUR);
      seekable_ = start_ >= 0;
    }
    unsigned char header[kHeaderBytes] = {};
    const std::uint32_t frame = static_cast<std::uint32_t>(layout_.FrameBytes());
    std::memcpy(header, "RIFF", 4);
    PutLe(header + 4, kUnknown, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4);  // the size of the PCM format record
    PutLe(header + 20, 1, 2);   // integer PCM
    PutLe(header + 22, static_cast<std::uint32_t>(layout_.channels), 2);
    PutLe(header + 24, static_cast<std::uint32_t>(layout_.rate), 4);
    PutLe(header + 28, static_cast<std::uint32_t>(layout_.rate) * frame, 4);
    PutLe(header + 32, frame, 2);
    PutLe(header + 34, static_cast<std::uint32_t>(layout_.bits), 2);
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, kUnknown, 4);
    return WriteAll(header, sizeof header, error);
  }

  bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) override {
    data_bytes_ += bytes;
    return WriteAll(pcm, bytes, error);
  }

  bool Finish(std::string* error) override {
    if (seekable_ && !PatchSizes(error)) return false;
    return Close(error);
  }

 private:
  static constexpr std::size_t kHeaderBytes = 44;
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;

  bool PatchSizes(std::string* error) {
    // RIFF chunks are padded to an even length (only 8-bit mono can be odd); the pad
    // byte counts in the RIFF size but not in the data size.
    const bool pad = data_bytes_ % 2 != 0;
    if (pad && !WriteAll("", 1, error)) return false;
    // Past 4 GiB the sizes don't fit, and stay "unknown".
    const std::uint64_t riff = 36 + data_bytes_ + (pad ? 1 : 0);
    unsigned char size[4];
    const auto patch = [&](off_t at, std::uint64_t value) {
      PutLe(size, value > kUnknown ? kUnknown : static_cast<std::uint32_t>(value), 4);
      return pwrite(fd(), size, 4, start_ + at) == 4;
    };
    if (!patch(4, riff) || !patch(40, data_bytes_)) {
      if (error) *error = "cannot write " + name() + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  PcmLayout layout_;
  bool seekable_ = false;
  off_t start_ = 0;
  std::uint64_t data_bytes_ = 0;
};

// FLAC through libsndfile, which streams it to pipes as well as to files (on a file it
// also goes back to write the total length into the stream's header).
class FlacOutput final : public AudioOutput {
 public:
  FlacOutput(int fd, std::string name, std::string created, bool owns_fd, const PcmLayout& layout)
      : AudioOutput(fd, std::move(name), std::move(created), owns_fd), layout_(layout) {}
  ~FlacOutput() override {
    if (file_) sf_close(file_);
  }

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

 private:
  PcmLayout layout_;
  SNDFILE* file_ = nullptr;
  std::vector<short> samples_;
};

}  // namespace

bool ParseAudioFormat(const std::string& name, AudioFormat* format) {
  if (name == "raw") *format = AudioFormat::Raw;
  else if (name == "wav") *format = AudioFormat::Wav;
  else if (name == "flac") *format = AudioFormat::Flac;
  else return false;
  return true;
}

AudioFormat FormatForPath(const std::string& path) {
  const std::string lower = Lower(path);
  if (EndsWith(lower, ".wav")) return AudioFormat::Wav;
  if (EndsWith(lower, ".flac")) return AudioFormat::Flac;
  return AudioFormat::Raw;
}

std::unique_ptr<AudioOutput> AudioOutput::Open(const std::string& path, AudioFormat format,
                                               const PcmLayout& layout, std::string* error) {
  const bool to_stdout = path == "-";
  const std::string name = to_stdout ? "standard output" : path;
  int fd = STDOUT_FILENO;
  std::string created;
  if (!to_stdout) {
    // Exclusive creation first, to learn whether the file is ours to delete on failure.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      created = path;
    } else if (errno == EEXIST) {
      fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    }
    if (fd < 0) {
      if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  const bool owns_fd = !to_stdout;
  switch (format) {
    case AudioFormat::Raw:
      return std::unique_ptr<AudioOutput>(new RawOutput(fd, name, created, owns_fd));
    case AudioFormat::Wav: {
      std::unique_ptr<WavOutput> wav(new WavOutput(fd, name, created, owns_fd, layout));
      if (!wav->Begin(error)) {
        wav->Discard();
        return nullptr;
      }
      return wav;
    }
    case AudioFormat::Flac: {
      std::unique_ptr<FlacOutput> flac(new FlacOutput(fd, name, created, owns_fd, layout));
      if (!flac->Begin(error)) {
        flac->Discard();
        return nullptr;
      }
      return flac;
    }
  }
  return nullptr;
}

AudioOutput::AudioOutput(int fd, std::string name, std::string created, bool owns_fd)
    : fd_(fd), name_(std::move(name)), created_(std::move(created)), owns_fd_(owns_fd) {}

AudioOutput::~AudioOutput() {
  if (owns_fd_ && fd_ >= 0) close(fd_);
}

void AudioOutput::Discard() {
  if (!created_.empty()) unlink(created_.c_str());
  created_.clear();
}

bool AudioOutput::WriteAll(const void* data, std::size_t bytes, std::string* error) {
  const auto* at = static_cast<const unsigned char*>(data);
  while (bytes > 0) {
    const ssize_t n = write(fd_, at, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error) *error = "cannot write " + name_ + ": " + std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    at += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AudioOutput::Close(std::string* error) {
  if (!owns_fd_) return true;  // standard output closes with the process
  owns_fd_ = false;
  // A full disk or a network file system may report a lost write only here.
  if (close(fd_) != 0) {
    if (error) *error = "cannot write " + name_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace trelkin::host
