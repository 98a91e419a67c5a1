#include "wav_output.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "output_file.h"

namespace trelkin::host {
namespace {

void PutLe(unsigned char* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void Append(std::vector<unsigned char>& to, const char* id, std::uint32_t size) {
  to.insert(to.end(), id, id + 4);
  unsigned char le[4];
  PutLe(le, size, 4);
  to.insert(to.end(), le, le + 4);
}

// A LIST/INFO chunk of the texts that are not empty, each NUL-terminated and padded to an
// even length as RIFF wants; nothing when all are empty.
std::vector<unsigned char> InfoChunk(const OutputTags& tags) {
  std::vector<unsigned char> texts;
  for (const auto& [id, text] : {std::make_pair("INAM", &tags.title), std::make_pair("ICMT", &tags.comment)}) {
    if (text->empty()) continue;
    Append(texts, id, static_cast<std::uint32_t>(text->size() + 1));
    texts.insert(texts.end(), text->begin(), text->end());
    texts.push_back(0);
    if (texts.size() % 2 != 0) texts.push_back(0);
  }
  if (texts.empty()) return texts;
  std::vector<unsigned char> chunk;
  Append(chunk, "LIST", static_cast<std::uint32_t>(4 + texts.size()));
  chunk.insert(chunk.end(), {'I', 'N', 'F', 'O'});
  chunk.insert(chunk.end(), texts.begin(), texts.end());
  return chunk;
}

// WAV written by hand rather than through libsndfile, which refuses to write WAV to a
// pipe: its header holds the sizes, known only at the end. The header goes out first
// with both sizes at 0xFFFFFFFF, the usual mark of a stream of unknown length that
// players such as aplay read to the end; when the output can seek, Finish puts the real
// sizes in. The title and the comment go in a LIST chunk before the data, where a reader
// of a stream meets them before the audio that runs to its end. The PCM the plug-in
// makes is already WAV's layout, so it is copied as is.
class WavOutput final : public AudioOutput {
 public:
  WavOutput(OutputTarget target, const PcmLayout& layout, const OutputTags& tags)
      : AudioOutput(std::move(target)), layout_(layout), info_(InfoChunk(tags)) {}

  bool Begin(std::string* error) override {
    start_ = output_file::RewritablePosition(fd());
    unsigned char header[kFormatBytes] = {};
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
    std::vector<unsigned char> whole(header, header + kFormatBytes);
    whole.insert(whole.end(), info_.begin(), info_.end());
    Append(whole, "data", kUnknown);
    headerBytes_ = whole.size();
    // Written in two parts around a probe for an output that appends unseen: bytes 4
    // and 5 are both 0xFF, so the probe's byte rewrites byte 4 where the output writes
    // in place, and becomes byte 5 where it appends.
    if (!WriteAll(whole.data(), 5, error)) return false;
    bool appended = false;
    if (start_ >= 0 && !output_file::ProbeAppending(fd(), start_ + 4, whole[5], &appended)) start_ = -1;
    const std::size_t next = appended ? 6 : 5;
    if (!WriteAll(whole.data() + next, whole.size() - next, error)) return false;
    seekable_ = start_ >= 0 && !appended;
    return true;
  }

  bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) override {
    // A file whose sizes can't be written would be cut short for every reader. A stream
    // carries "unknown" sizes, which readers take to the end, so only a file is held.
    if (seekable_ && dataBytes_ + bytes > kMaxWavDataBytes - info_.size()) {
      if (error) *error = "cannot write " + name() + ": " + kTooLongForWav;
      return false;
    }
    dataBytes_ += bytes;
    return WriteAll(pcm, bytes, error);
  }

  bool Finish(std::string* error) override {
    if (seekable_ && !PatchSizes(error)) return false;
    return Close(error);
  }

 private:
  static constexpr std::size_t kFormatBytes = 36;  // RIFF, WAVE and the fmt chunk
  static constexpr const char* kTooLongForWav =
      "a WAV file holds at most 4 GiB of audio: write FLAC or raw, or give --limit-ms";
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;

  bool PatchSizes(std::string* error) {
    // RIFF chunks are padded to an even length (only 8-bit mono can be odd); the pad
    // byte counts in the RIFF size but not in the data size.
    const bool pad = dataBytes_ % 2 != 0;
    if (pad && !WriteAll("", 1, error)) return false;
    const std::uint64_t riff = headerBytes_ - 8 + dataBytes_ + (pad ? 1 : 0);
    unsigned char size[4];
    const auto patch = [&](std::int64_t at, std::uint64_t value) {
      PutLe(size, value > kUnknown ? kUnknown : static_cast<std::uint32_t>(value), 4);
      return output_file::WriteAt(fd(), start_ + at, size, 4);
    };
    if (!patch(4, riff) || !patch(static_cast<std::int64_t>(headerBytes_) - 4, dataBytes_)) {
      if (error) *error = "cannot write " + name() + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  PcmLayout layout_;
  std::vector<unsigned char> info_;  // the LIST chunk, or nothing
  std::size_t headerBytes_ = 0;      // up to the PCM
  bool seekable_ = false;
  std::int64_t start_ = 0;
  std::uint64_t dataBytes_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> NewWavOutput(OutputTarget target, const PcmLayout& layout, const OutputTags& tags) {
  return std::unique_ptr<AudioOutput>(new WavOutput(std::move(target), layout, tags));
}

}  // namespace trelkin::host
