#include "play_command.h"

#include <algorithm>
#include <memory>
#include <random>

#include "clip_report.h"
#include "decode_loop.h"
#include "exit_code.h"
#include "input_list.h"
#include "interrupt.h"
#include "keyboard.h"
#include "playback.h"
#include "session.h"
#include "sound_card.h"

namespace trelkin::host {
namespace {

// The card for the files in turn: opened for the first one, and opened again only for a
// file whose layout differs from the last one's, after what was queued has played out.
class Cards {
 public:
  // The card for the layout; nullptr after saying why it could not be opened.
  SoundCard* For(const PcmLayout& layout) {
    if (card_ && layout == layout_) return card_.get();
    std::string error;
    if (card_ && !card_->Finish(&error)) Fail(error);
    card_.reset();
    card_ = SoundCard::Open(layout, &error);
    // Without a card, the audio can still be had.
    if (!card_) Fail(error + " (render writes the audio to a file instead)");
    layout_ = layout;
    return card_.get();
  }
  // Plays out what is queued; false after saying why it could not.
  bool Finish() {
    std::string error;
    if (!card_ || card_->Finish(&error)) return true;
    Fail(error);
    return false;
  }

 private:
  std::unique_ptr<SoundCard> card_;
  PcmLayout layout_ = {0, 0, 0};
};

enum class FileEnd { Played, Previous, Failed, Quit, NoCard };

// What the progress line shows after the times: the title (the file's name without
// one), and with several files which one of them this is.
std::string ProgressText(const std::string& file, const std::string& title, std::size_t index, std::size_t count) {
  if (count == 1) return title.empty() ? file : title;
  const std::string name = file.substr(file.find_last_of(kPathSeparators) + 1);
  return std::to_string(index + 1) + "/" + std::to_string(count) + "  " + name + (title.empty() ? "" : "  " + title);
}

FileEnd PlayFile(const Session& session, const PathArgument& path, const PlayOptions& options,
                 const Settings& settings, Cards& cards, Keyboard& keyboard, std::size_t index, ClipReport& clips) {
  Playback playback(session);
  if (!playback.Open(path)) return FileEnd::Failed;
  const std::string title = playback.Title().value_or("");
  if (!playback.Start()) return FileEnd::Failed;
  const std::string file = SanitizeUtf8(path.text);
  const bool looped = settings.loopedPlayback != 0;
  LoopOptions loop;
  if (options.seekMs) {
    const std::optional<std::int32_t> reached = playback.SeekTo(*options.seekMs);
    if (!reached) return FileEnd::Failed;
    NoteSeek(file, *options.seekMs, *reached, playback.info(), looped, options.verbosity);
    loop.startMs = *reached;
  }
  SoundCard* card = cards.For(playback.layout());
  if (!card) return FileEnd::NoCard;
  if (const std::uint32_t latency = card->latencyFrames()) {
    Note(options.verbosity, Verbosity::Verbose,
         "the sound card holds " + std::to_string(latency) + " frames (" +
             std::to_string(playback.layout().MsOf(latency * playback.layout().FrameBytes())) + " ms)");
  }
  loop.title = ProgressText(file, title, index, options.files.size());
  Note(options.verbosity, Verbosity::Verbose, "playing " + file);
  loop.limitMs = options.limitMs;
  loop.verbosity = options.verbosity;
  loop.looped = looped;
  SampleCounts counts;
  const LoopEnd end = RunDecodeLoop(playback, *card, loop, &keyboard, &counts);
  clips.Add(file, counts.clipped, counts.samples);
  switch (end) {
    case LoopEnd::Failed: return FileEnd::Failed;
    case LoopEnd::Quit: return FileEnd::Quit;
    case LoopEnd::Previous: return FileEnd::Previous;
    default: return FileEnd::Played;
  }
}

}  // namespace

int RunPlay(const PluginDescriptor& slots, const Arguments& arguments, const PlayOptions& options,
            const Settings& settings) {
  CatchInterrupts();
  Session session(slots);
  Keyboard keyboard;
  Cards cards;
  // Once, where they can be pressed.
  if (keyboard.active() && IsTerminal(Stream::Error) && options.verbosity != Verbosity::Quiet) {
    Write(Stream::Error, std::string(kKeysHelp) + "\n");
  }
  bool missing = false;
  PlayOptions expanded = options;
  expanded.files = ExpandInputs(slots, options.files, options.verbosity, &missing);
  if (options.shuffle) std::shuffle(expanded.files.begin(), expanded.files.end(), std::mt19937(std::random_device()()));
  int exitCode = missing ? kExitFailed : kExitOk;
  const std::size_t count = expanded.files.size();
  bool playedInPass = false;
  ClipReport clips;
  for (std::size_t i = 0; i < count && InterruptSignal() == 0;) {
    const FileEnd end =
        PlayFile(session, arguments.Path(expanded.files[i]), expanded, settings, cards, keyboard, i, clips);
    if (end == FileEnd::NoCard) return kExitFailed;
    if (end == FileEnd::Failed) exitCode = kExitFailed;
    if (end == FileEnd::Quit) break;
    playedInPass = playedInPass || end != FileEnd::Failed;
    // The previous file, or the first one again.
    i = end == FileEnd::Previous ? (i > 0 ? i - 1 : 0) : i + 1;
    // Round again, unless no file of the last round would play.
    if (i == count && options.repeatAll && playedInPass) {
      i = 0;
      playedInPass = false;
    }
  }
  if (InterruptSignal() != 0) return InterruptedExit();
  const bool finished = cards.Finish();
  // Once, after the last file has played out.
  clips.Say(settings.volume, options.verbosity);
  return finished ? exitCode : kExitFailed;
}

}  // namespace trelkin::host
