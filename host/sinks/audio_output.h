#pragma once
// Where render puts the PCM the plug-in produces: a file or standard output, as raw
// bytes, WAV (wav_output.h) or FLAC (flac_output.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio_sink.h"
#include "pcm_layout.h"
#include "platform.h"

namespace trelkin::host {

enum class AudioFormat { Raw, Wav, Flac };

// The most PCM a WAV file's 32-bit sizes can describe (the RIFF size counts 36 bytes of
// header and a pad byte as well).
constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36 - 1;

// "raw", "wav" or "flac", in any case; false for anything else.
bool ParseAudioFormat(const std::string& name, AudioFormat* format);
// The format a file name implies: .wav and .flac (any case), raw for .raw, .pcm and a
// name without an extension (a device, say); nothing for any other extension, which
// names a format this program doesn't write (.mp3, .ogg).
std::optional<AudioFormat> FormatForPath(const std::string& path);
// The extension of the file name at the end of path, with its dot; "" when it has none.
std::string ExtensionOf(const std::string& path);

// What a file says it holds, besides the audio: the song's title (empty: none) and a
// comment naming the program and the settings that made it. WAV carries them in a
// LIST/INFO chunk (INAM, ICMT), FLAC in Vorbis comments (TITLE, COMMENT); raw has no place.
struct OutputTags {
  std::string title;
  std::string comment;
};

// An opened destination, as an output is built on it.
struct OutputTarget {
  int fd;
  std::string name;                        // for messages
  std::optional<PathArgument> created;     // the temporary file this output writes, if any
  bool ownsFd;                             // false for standard output
  std::optional<PathArgument> replaces;    // what the temporary file becomes when finished
};

// An output file (or standard output, for "-") that receives one encoding of the PCM.
class AudioOutput : public AudioSink {
 public:
  // Whether this build can write the format at all; if not, why (one line).
  static bool CanWrite(AudioFormat format, std::string* why);
  // Opens the destination and writes the format's header; nullptr with a one-line
  // reason. A regular file is written under a temporary name beside it and takes the
  // file's place only when Finish succeeds; a device and standard output are used as
  // they are.
  static std::unique_ptr<AudioOutput> Open(const PathArgument& path, AudioFormat format,
                                           const PcmLayout& layout, const OutputTags& tags, std::string* error);
  ~AudioOutput() override;

  // As a sink, Write appends, and Finish completes the encoding (the sizes in the header,
  // the encoder's last frames), closes, and puts a temporary file in the target's place.

  // Deletes the temporary file after a failure, leaving whatever the target was. Standard
  // output and devices (say /dev/full) are never deleted.
  // An encoder that holds the descriptor lets go of it first.
  virtual void Discard();
  bool BrokenPipe() const override { return brokenPipe_; }

 protected:
  explicit AudioOutput(OutputTarget target);
  // Writes what goes before the PCM, such as a header; false with a one-line reason.
  virtual bool Begin(std::string* /*error*/) { return true; }
  int fd() const { return target_.fd; }
  const std::string& name() const { return target_.name; }
  bool WriteAll(const void* data, std::size_t bytes, std::string* error);
  // Closes, then puts a temporary file in the target's place.
  bool Close(std::string* error);

 private:
  OutputTarget target_;
  bool brokenPipe_ = false;
};

}  // namespace trelkin::host
