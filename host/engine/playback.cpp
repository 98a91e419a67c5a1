/*
 * Drives one module through the plug-in's slots: Open, then Start, then an optional seek and
 * repeated Decode calls, with the destructor undoing what succeeded. open_ and decoding_ record
 * which steps took effect. Open, Start, SeekTo and Decode make their slot calls through Watched,
 * so that a failure can be put down to memory.
 */
#include "playback.h"

#include "amounts.h"
#include "messages.h"
#include "module_path.h"
#include "slot_failure.h"
#include "text_convert.h"

namespace trelkin::host {

std::string TitleOf(const TagRecord& tag) { return Utf16ToUtf8(tag.text[0], kTagTextUnits); }

std::string ShownLength(const FileInfo& info) {
  return ClockTime(info.durationMs) + (LengthIsLowerBound(info) ? " or more" : "");
}

void NoteSeek(const std::string& file, std::int32_t seekMs, std::int32_t reachedMs, const FileInfo& info, bool looped,
              Verbosity verbosity) {
  // With an unknown length, or one at the 3-hour limit, no seek is called past the end. For a
  // known 90,000 ms, a seek to 90,000 already counts as past it.
  if (LengthIsKnown(info) && seekMs >= info.durationMs) {
    Note(verbosity, Verbosity::Normal,
         file + ": the seek to " + ClockTimeMs(seekMs) + " is past the song's end (" + ClockTimeMs(info.durationMs) +
             (looped ? "): what follows is the song played on through its loop" : "): nothing of it is left to play"));
  } else {
    Note(verbosity, Verbosity::Verbose, file + ": the seek reached " + ClockTimeMs(reachedMs));
  }
}

Playback::~Playback() {
  // Decoding stops before the file closes, and module_ outlives both calls, since members are
  // destroyed only after this body.
  if (decoding_) slots_.StopDecode();
  if (open_) slots_.CloseFile();
}

bool Playback::Open(const PathArgument& path, std::string* why) {
  file_ = SanitizeUtf8(path.text);
  module_ = ModulePath::For(path, why);
  if (!module_) return false;
  bool outOfMemory = false;
  open_ = Watched(&outOfMemory, [&] { return slots_.OpenFile(module_->wide(), &info_); }) == kSlotSucceeded;
  // OpenFile answers only yes or no; a look at the file tells the user which "no" it was.
  if (!open_) *why = outOfMemory ? kOutOfMemory : WhyRefused(path);
  return open_;
}

bool Playback::Open(const PathArgument& path) {
  std::string why;
  if (Open(path, &why)) return true;
  Fail(file_ + ": " + why);
  return false;
}

bool Playback::Start() {
  bool outOfMemory = false;
  // An unplayable layout ends the test before StartDecode is called, so outOfMemory stays false
  // and the general message is given.
  decoding_ = IsPlayableLayout(info_) && Watched(&outOfMemory, slots_.StartDecode) == kSlotSucceeded;
  if (!decoding_) Fail(file_ + ": " + (outOfMemory ? kOutOfMemory : "the plug-in could not start decoding it"));
  return decoding_;
}

std::optional<std::int32_t> Playback::SeekTo(std::int32_t ms) {
  bool outOfMemory = false;
  const std::optional<std::int32_t> reached = Watched(&outOfMemory, [&] { return TrySeek(ms); });
  if (!reached) {
    Fail(file_ + ": the seek to " + std::to_string(ms) + " ms didn't happen" + (outOfMemory ? " (out of memory)" : ""));
  }
  return reached;
}

std::optional<std::int32_t> Playback::TrySeek(std::int32_t ms) {
  // kSeekFailed, like any other answer below 0, is no position.
  const std::int32_t reached = slots_.Seek(ms);
  if (reached < 0) return std::nullopt;
  return reached;
}

std::optional<std::string> Playback::Title() const {
  TagRecord tag = {};
  if (slots_.GetTag(&tag) != kSlotSucceeded) return std::nullopt;
  return TitleOf(tag);
}

std::string Playback::Decode(WaveBlock& block, bool* ended) {
  bool outOfMemory = false;
  const int result = Watched(&outOfMemory, [&] { return slots_.Decode(&block); });
  *ended = result == kDecodeEnd;
  if (result == kDecodeEnd) return "";
  // errno can be left at ENOMEM by a call that succeeded, so it is consulted only once the result
  // is a failure.
  if (result == kDecodeNoRenderer && outOfMemory) return kOutOfMemory;
  if (result == kDecodeNoRenderer) return "the plug-in had nothing to decode (Decode returned -1)";
  if (result != kDecodePcm) return "Decode returned " + std::to_string(result);
  // The decode loop passes on as many bytes as recorded says, so a count above length would make
  // it read beyond the buffer.
  if (block.recorded > block.length) return "the plug-in recorded more bytes than its block holds";
  return "";
}

}  // namespace trelkin::host
