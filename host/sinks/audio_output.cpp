/*
 * Opens the destination of the PCM, wraps it in the output for its format and gives a finished
 * file its final name. Open gets a descriptor, moves it into an OutputTarget and has the new
 * output write its header through Begin. Raw and FLAC bytes then pass through WriteAll, and their
 * Finish ends in Close. The target keeps track of what is still owed: ownsFd says that the
 * descriptor is to be closed, created that a temporary file is to be removed.
 */
#include "audio_output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "flac_output.h"
#include "interrupt.h"
#include "output_file.h"
#include "wav_output.h"

namespace trelkin::host {
namespace {

std::string Lower(std::string text) {
  // std::tolower takes only EOF and the values of an unsigned char, so a char that is negative,
  // such as a UTF-8 byte in a path, is cast first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class RawOutput final : public AudioOutput {
 public:
  explicit RawOutput(OutputTarget target) : AudioOutput(std::move(target)) {}
  bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) override {
    return WriteAll(pcm, bytes, error);
  }
  bool Finish(std::string* error) override { return Close(error); }
};

std::unique_ptr<AudioOutput> NewOutput(AudioFormat format, OutputTarget target, const PcmLayout& layout,
                                       const OutputTags& tags, std::string* error) {
  switch (format) {
    case AudioFormat::Raw:
      return std::unique_ptr<AudioOutput>(new RawOutput(std::move(target)));
    case AudioFormat::Wav:
      return NewWavOutput(std::move(target), layout, tags);
    case AudioFormat::Flac:
      return NewFlacOutput(std::move(target), layout, tags, error);
  }
  return nullptr;
}

}  // namespace

bool ParseAudioFormat(const std::string& name, AudioFormat* format) {
  const std::string lower = Lower(name);
  if (lower == "raw") *format = AudioFormat::Raw;
  else if (lower == "wav") *format = AudioFormat::Wav;
  else if (lower == "flac") *format = AudioFormat::Flac;
  else return false;
  return true;
}

std::string ExtensionOf(const std::string& path) {
  const std::size_t start = path.find_last_of(kPathSeparators) + 1;  // npos + 1 is 0
  // The last dot counts, so "a.tar.wav" gives ".wav". In "out.v2/song" it is at 3, before the
  // name's start at 7, and belongs to the directory.
  const std::size_t dot = path.rfind('.');
  // A leading dot starts a hidden file's name, not an extension.
  if (dot == std::string::npos || dot <= start) return "";
  return path.substr(dot);
}

std::optional<AudioFormat> FormatForPath(const std::string& path) {
  const std::string extension = Lower(ExtensionOf(path));
  if (extension == ".wav") return AudioFormat::Wav;
  if (extension == ".flac") return AudioFormat::Flac;
  if (extension.empty() || extension == ".raw" || extension == ".pcm") return AudioFormat::Raw;
  return std::nullopt;
}

bool AudioOutput::CanWrite(AudioFormat format, std::string* why) {
  return format != AudioFormat::Flac || FlacAvailable(why);
}

std::unique_ptr<AudioOutput> AudioOutput::Open(const PathArgument& path, AudioFormat format,
                                               const PcmLayout& layout, const OutputTags& tags, std::string* error) {
  // Before the file is touched: a format this build can't write never costs a file.
  if (!CanWrite(format, error)) return nullptr;
  OutputTarget target;
  if (path.text == "-") {
    // With ownsFd false and created empty, Close, Discard and the destructor neither close
    // standard output nor delete anything.
    target = {output_file::StandardOutput(), "standard output", std::nullopt, false, std::nullopt};
  } else {
    std::optional<PathArgument> temporary;
    std::optional<PathArgument> replaces;
    std::string failedTemporary;
    const int fd = output_file::Open(path, &temporary, &replaces, &failedTemporary);
    if (fd < 0) {
      // The file named may well be writable: what failed is then the file written first.
      if (error && !failedTemporary.empty()) {
        *error = "cannot write " + path.text + ": the temporary file it is written to first, " + failedTemporary +
                 ", could not be made: " + std::strerror(errno);
      } else if (error) {
        *error = "cannot write " + path.text + ": " + std::strerror(errno);
      }
      return nullptr;
    }
    target = {fd, path.text, temporary, true, replaces};
  }
  std::unique_ptr<AudioOutput> output = NewOutput(format, std::move(target), layout, tags, error);
  // Begin is virtual, so it is called on the complete object: from AudioOutput's constructor an
  // override would not be reached.
  if (output && !output->Begin(error)) {
    output->Discard();
    return nullptr;
  }
  return output;
}

AudioOutput::AudioOutput(OutputTarget target) : target_(std::move(target)) {}

// An output never finished (the run ended on the way out, say for want of memory) leaves
// no temporary file behind.
AudioOutput::~AudioOutput() {
  // ownsFd is false after Close or Discard. A second close could hit another file that has been
  // given the same number since.
  if (target_.ownsFd && target_.fd >= 0) output_file::Close(target_.fd);
  if (target_.created) output_file::Remove(*target_.created);
}

void AudioOutput::Discard() {
  // Closed first: Windows deletes no file that is still open.
  if (target_.ownsFd) {
    target_.ownsFd = false;
    output_file::Close(target_.fd);
  }
  if (target_.created) output_file::Remove(*target_.created);
  target_.created.reset();
}

bool AudioOutput::WriteAll(const void* data, std::size_t bytes, std::string* error) {
  const auto* at = static_cast<const unsigned char*>(data);
  // WriteSome may take less than it is offered: if 600 of 1000 bytes go, the next turn offers the
  // remaining 400.
  while (bytes > 0) {
    const long n = output_file::WriteSome(target_.fd, at, bytes);
    // An interrupted write is repeated only while no signal is noted. Otherwise it counts as
    // failed, so that a stuck pipe can't hold up the end of the run.
    if (n < 0 && errno == EINTR && InterruptSignal() == 0) continue;
    // Taking no bytes is a failure too, as repeating it might never end. It sets no errno, so EIO
    // stands in.
    if (n <= 0) {
      brokenPipe_ = n < 0 && errno == EPIPE;
      if (error) *error = "cannot write " + target_.name + ": " + std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    at += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AudioOutput::Close(std::string* error) {
  if (!target_.ownsFd) return true;  // standard output closes with the process
  // Cleared before the close, so that a close that fails is not tried again by Discard or the
  // destructor.
  target_.ownsFd = false;
  // A close can still report a failed write. Replace is then not reached, and created stays set
  // for the cleanup.
  if (!output_file::Close(target_.fd)) {
    if (error) *error = "cannot write " + target_.name + ": " + std::strerror(errno);
    return false;
  }
  if (target_.created && target_.replaces) {
    if (!output_file::Replace(*target_.created, *target_.replaces)) {
      if (error) *error = "cannot replace " + target_.name + ": " + std::strerror(errno);
      return false;
    }
    target_.created.reset();
  }
  return true;
}

}  // namespace trelkin::host
