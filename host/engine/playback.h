#pragma once
// One module file through the descriptor, as the player plays it: OpenFile, StartDecode,
// Seek and Decode, and StopDecode and CloseFile on every way out. A step that doesn't
// happen is said as one line naming the file, in the same words for every command.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host_interface.h"
#include "messages.h"
#include "module_path.h"
#include "pcm_layout.h"
#include "platform.h"
#include "session.h"

namespace trelkin::host {

// The title in a tag record that GetTag or GetFileTag filled: its first text.
std::string TitleOf(const TagRecord& tag);

// The plug-in's run-through at load stops after 3 hours of song, and then reports
// exactly 3:00:00: a song of that length may go on for longer, so its end is unknown.
inline constexpr std::int32_t kMeasuredLengthLimitMs = 3 * 60 * 60 * 1000;
// Whether OpenFile's length is only the least the song lasts.
inline bool LengthIsLowerBound(const FileInfo& info) { return info.durationMs >= kMeasuredLengthLimitMs; }
// Whether the song is known to end there: a length that is not unknown or a lower bound.
inline bool LengthIsKnown(const FileInfo& info) { return info.durationMs > 0 && !LengthIsLowerBound(info); }
// The length as the host shows it: m:ss or h:mm:ss, "3:00:00 or more" for a lower bound.
std::string ShownLength(const FileInfo& info);

// Where a seek asked for on the command line landed: said past the song's known end
// (unless -q), or with -v wherever it is. looped: the song plays on past its end.
void NoteSeek(const std::string& file, std::int32_t seekMs, std::int32_t reachedMs, const FileInfo& info, bool looped,
              Verbosity verbosity);

class Playback {
 public:
  explicit Playback(const Session& session) : slots_(session.slots()) {}
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // OpenFile; false with the reason in *why: what a look at the file tells, or the path
  // has no form the plug-in takes.
  bool Open(const PathArgument& path, std::string* why);
  // OpenFile; false after saying why.
  bool Open(const PathArgument& path);
  // What OpenFile reported.
  const FileInfo& info() const { return info_; }
  PcmLayout layout() const { return PcmLayout::Of(info_); }
  // StartDecode, for a layout that the host can write and play (render, which can say
  // more about a layout it can't write, asks first); false after saying it didn't start.
  bool Start();
  // Seek, as asked for on the command line: the position reached, or nothing after saying
  // that the seek didn't happen.
  std::optional<std::int32_t> SeekTo(std::int32_t ms);
  // Seek, as a key asks: the position reached, or nothing, and the stream goes on where
  // it was.
  std::optional<std::int32_t> TrySeek(std::int32_t ms);
  // The title GetTag gives, if it gives one.
  std::optional<std::string> Title() const;
  // Decode into the block: "" when it holds PCM or the stream has ended (*ended set),
  // else what went wrong.
  std::string Decode(WaveBlock& block, bool* ended);

 private:
  const PluginDescriptor& slots_;
  std::string file_;  // for messages: the path as it was given
  std::unique_ptr<ModulePath> module_;  // what the plug-in was handed, kept until CloseFile
  FileInfo info_ = {};
  bool open_ = false;
  bool decoding_ = false;
};

}  // namespace trelkin::host
