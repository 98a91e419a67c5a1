#pragma once
// Where render puts the PCM the plug-in produces: a file or standard output, as raw
// bytes, WAV or FLAC.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform.h"

namespace trelkin::host {

enum class AudioFormat { Raw, Wav, Flac };

// The plug-in's sample layout: interleaved, 16-bit signed little-endian or 8-bit unsigned.
struct PcmLayout {
  int channels;
  int rate;
  int bits;
  std::size_t FrameBytes() const { return static_cast<std::size_t>(channels) * (bits / 8); }
};

// "raw", "wav" or "flac"; false for anything else.
bool ParseAudioFormat(const std::string& name, AudioFormat* format);
// The format a file name implies: .wav and .flac (any case), else raw.
AudioFormat FormatForPath(const std::string& path);

// An opened destination, as an output is built on it.
struct OutputTarget {
  int fd;
  std::string name;                        // for messages
  std::optional<PathArgument> created;     // the file this output created, if it did
  bool owns_fd;                            // false for standard output
};

// An output file (or standard output, for "-") that receives one encoding of the PCM.
class AudioOutput {
 public:
  // Whether this build can write the format at all; if not, why (one line).
  static bool CanWrite(AudioFormat format, std::string* why);
  // Opens the destination and writes the format's header; nullptr with a one-line
  // reason. A file is created or truncated; standard output is used as it is.
  static std::unique_ptr<AudioOutput> Open(const PathArgument& path, AudioFormat format,
                                           const PcmLayout& layout, std::string* error);
  virtual ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Appends PCM bytes exactly as the plug-in produced them.
  virtual bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) = 0;
  // Completes the encoding (sizes in the header, the encoder's last frames) and closes.
  virtual bool Finish(std::string* error) = 0;
  // Deletes the file after a failure, if this output created it. A file that was there
  // before, standard output and devices (say /dev/full) are never deleted.
  // An encoder that holds the descriptor lets go of it first.
  virtual void Discard();

 protected:
  explicit AudioOutput(OutputTarget target);
  int fd() const { return target_.fd; }
  const std::string& name() const { return target_.name; }
  bool WriteAll(const void* data, std::size_t bytes, std::string* error);
  bool Close(std::string* error);

 private:
  OutputTarget target_;
};

}  // namespace trelkin::host
