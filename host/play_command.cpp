#include "play_command.h"

#include <memory>

#include "decode_loop.h"
#include "exit_code.h"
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
    if (!card_) Fail(error);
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

enum class FileEnd { Played, Failed, Quit, NoCard };

FileEnd PlayFile(const Session& session, const PathArgument& path, const PlayOptions& options,
                 const Settings& settings, Cards& cards, Keyboard& keyboard) {
  Playback playback(session);
  if (!playback.Open(path) || !playback.Start()) return FileEnd::Failed;
  LoopOptions loop;
  if (options.seekMs) {
    const std::optional<std::int32_t> reached = playback.SeekTo(*options.seekMs);
    if (!reached) return FileEnd::Failed;
    loop.startMs = *reached;
  }
  SoundCard* card = cards.For(playback.layout());
  if (!card) return FileEnd::NoCard;
  loop.title = playback.Title().value_or("");
  if (loop.title.empty()) loop.title = path.text;
  Note(options.verbosity, Verbosity::Verbose, "playing " + path.text);
  loop.limitMs = options.limitMs;
  loop.verbosity = options.verbosity;
  loop.looped = settings.loopedPlayback != 0;
  const LoopEnd end = RunDecodeLoop(playback, *card, loop, &keyboard);
  return end == LoopEnd::Failed ? FileEnd::Failed : end == LoopEnd::Quit ? FileEnd::Quit : FileEnd::Played;
}

}  // namespace

int RunPlay(const PluginDescriptor& slots, const Arguments& arguments, const PlayOptions& options,
            const Settings& settings) {
  CatchInterrupts();
  Session session(slots);
  Keyboard keyboard;
  Cards cards;
  int exitCode = kExitOk;
  for (std::size_t i = 0; i < options.files.size() && InterruptSignal() == 0; ++i) {
    const FileEnd end = PlayFile(session, arguments.Path(options.files[i]), options, settings, cards, keyboard);
    if (end == FileEnd::NoCard) return kExitFailed;
    if (end == FileEnd::Failed) exitCode = kExitFailed;
    if (end == FileEnd::Quit) break;
  }
  if (InterruptSignal() != 0) return InterruptedExit();
  return cards.Finish() ? exitCode : kExitFailed;
}

}  // namespace trelkin::host
