// trelkin-host: drives the plug-in from a shell exactly as the player drives it, through
// mapGetDecoder and the descriptor's slots alone, so that what it shows is what the
// player would get.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_output.h"
#include "interrupt.h"
#include "output_file.h"
#include "platform.h"
#include "plugin_host.h"
#include "keyboard.h"
#include "private_store.h"
#include "sound_card.h"
#include "settings_store.h"
#include "text_convert.h"
#include "trelkin_version.h"

namespace trelkin::host {
namespace {

constexpr const char* kProgram = "trelkin-host";

// 0 when everything asked for was done, 1 when the plug-in or the system could not do
// it, 2 when the command line itself is wrong.
// A reader that went away (| head) ends the run as it ends any other program in the
// pipeline: quietly, with the status of SIGPIPE (13 wherever there are pipes), 141.
enum ExitCode : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitBrokenPipe = 128 + 13 };

// Smallest block: one frame of the widest layout (16-bit stereo), so that every call can
// produce something; a smaller one would read as the end of the stream. Largest: 16 MiB,
// over a minute and a half of audio, far beyond any player's buffer.
constexpr std::uint32_t kMinBlock = 4;
constexpr std::uint32_t kMaxBlock = 16u << 20;
// By default the block GSPlayer asks for, its output buffer: 1024 bytes, doubled for each
// of a rate above 11025 Hz, a rate above 22050 Hz, two channels and 16 bits. The last
// block of a song depends on the block size, so the host then renders what the player plays.
std::uint32_t PlayerBlock(const PcmLayout& l) {
  return 1024u << ((l.rate > 11025) + (l.rate > 22050) + (l.channels > 1) + (l.bits > 8));
}
// The player's buffers for names and file types: MAX_PATH units.
constexpr std::size_t kNameUnits = 260;

// printf to standard output, through the platform's writer: a console on Windows is
// given characters, whatever its code page.
[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, again);
  va_end(again);
  va_end(args);
  text.resize(text.size() - 1);
  Write(Stream::Output, text);
}

// Names and titles come from files: on a terminal no control character in them may
// reach it as it is; elsewhere a line break in one must not split the line it is on.
std::string Shown(const std::string& text, Stream stream) {
  return IsTerminal(stream) ? EscapeForTerminal(text) : EscapeLineBreaks(text);
}

// How much the host says besides its results: -q only failures, -v also what it did.
enum class Verbosity { Quiet, Normal, Verbose };

// Every failure is one line on stderr, so that a script can show it as it is.
void Fail(const std::string& message) {
  std::string line = std::string(kProgram) + ": " + message;
  if (IsTerminal(Stream::Error)) line = EscapeForTerminal(line);
  std::replace(line.begin(), line.end(), '\n', ' ');
  Write(Stream::Error, line + "\n");
}

// A remark on stderr, in the form of a failure, that doesn't change the outcome.
void Note(Verbosity verbosity, Verbosity needed, const std::string& message) {
  if (verbosity >= needed) Fail(message);
}

// The player's lifetime rule: Init before any other slot, Quit after all of them.
class Session {
 public:
  explicit Session(const PluginDescriptor& slots) : slots_(slots) { slots_.Init(); }
  ~Session() { slots_.Quit(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  const PluginDescriptor& slots() const { return slots_; }

 private:
  const PluginDescriptor& slots_;
};

// One open module: StopDecode and CloseFile on every way out, as the player ends each
// file it opened.
class OpenModule {
 public:
  explicit OpenModule(const Session& session) : slots_(session.slots()) {}
  ~OpenModule() {
    if (decoding_) slots_.StopDecode();
    if (open_) slots_.CloseFile();
  }
  OpenModule(const OpenModule&) = delete;
  OpenModule& operator=(const OpenModule&) = delete;

  bool Open(const Utf16String& path, FileInfo* info) {
    open_ = slots_.OpenFile(path.c_str(), info) == 1;
    return open_;
  }
  bool StartDecode() {
    decoding_ = slots_.StartDecode() == 1;
    return decoding_;
  }

 private:
  const PluginDescriptor& slots_;
  bool open_ = false;
  bool decoding_ = false;
};

// Every slot this program calls must be filled; a table with holes isn't a plug-in.
bool HasTheSlotsWeCall(const PluginDescriptor& d) {
  return d.Init && d.Quit && d.GetCapabilities && d.GetName && d.ShowConfig && d.GetFileTypeCount &&
         d.GetFileType && d.IsValidFile && d.OpenFile && d.Seek && d.StartDecode && d.Decode &&
         d.StopDecode && d.CloseFile && d.GetTag && d.GetFileTag;
}

std::unique_ptr<PluginHost> LoadPlugin(std::string path, Verbosity verbosity) {
  path = path.empty() ? DefaultPluginPath() : QualifyPluginPath(path);
  Note(verbosity, Verbosity::Verbose, "plug-in: " + path);
  std::string error;
  std::unique_ptr<PluginHost> plugin = PluginHost::Load(path, &error);
  if (!plugin) {
    Fail(error);
    return nullptr;
  }
  if (!HasTheSlotsWeCall(plugin->slots())) {
    Fail(path + ": the plug-in's table has empty slots");
    return nullptr;
  }
  return plugin;
}

// The plug-in takes UTF-16 paths; a path that isn't UTF-8 has no faithful UTF-16 form.
constexpr const char* kNotUtf8 = "the path is not valid UTF-8, so it has no UTF-16 form to pass on";

bool HasPluginPath(const PathArgument& path) {
  if (!path.wide) Fail(SanitizeUtf8(path.text) + ": " + kNotUtf8);
  return path.wide.has_value();
}

// Milliseconds from "1500", "1500ms", "12.5s" or "m:ss[.mmm]" ("1:30", "0:05.250");
// false for anything else, or for more than 2^31 - 1 ms.
bool ParseTime(const std::string& text, std::int32_t* ms) {
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 10 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Whole units and up to three decimals of them, as milliseconds per unit.
  const auto amount = [&](const std::string& t, std::int64_t unit, std::int64_t* value) {
    const std::size_t dot = t.find('.');
    const std::string whole = t.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : t.substr(dot + 1);
    if (!digits(whole) || (dot != std::string::npos && (!digits(fraction) || fraction.size() > 3))) return false;
    if (unit == 1 && dot != std::string::npos) return false;  // no fractions of a millisecond
    fraction.resize(3, '0');
    *value = std::stoll(whole) * unit + std::stoll(fraction) * unit / 1000;
    return true;
  };
  std::int64_t value = 0;
  const std::size_t colon = text.find(':');
  bool ok = false;
  if (colon != std::string::npos) {
    const std::string seconds = text.substr(colon + 1);
    std::int64_t s = 0;
    ok = digits(text.substr(0, colon)) && seconds.size() >= 2 && seconds[0] >= '0' && seconds[0] <= '5' &&
         (seconds.size() == 2 || seconds[2] == '.') && amount(seconds, 1000, &s);
    if (ok) value = std::stoll(text.substr(0, colon)) * 60000 + s;
  } else if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
    ok = amount(text.substr(0, text.size() - 2), 1, &value);
  } else if (text.size() > 1 && text.back() == 's') {
    ok = amount(text.substr(0, text.size() - 1), 1000, &value);
  } else {
    ok = amount(text, 1, &value);
  }
  if (!ok || value > std::numeric_limits<std::int32_t>::max()) return false;
  *ms = static_cast<std::int32_t>(value);
  return true;
}

// Bytes from "4096" or "4k" (k or K: 1024 bytes); false for anything else.
bool ParseSize(const std::string& text, std::uint64_t* bytes) {
  std::string number = text;
  std::uint64_t unit = 1;
  if (!number.empty() && (number.back() == 'k' || number.back() == 'K')) {
    number.pop_back();
    unit = 1024;
  }
  if (number.empty() || number.size() > 12 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *bytes = std::stoull(number) * unit;
  return true;
}

// How many single-character edits turn a into b.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The title the plug-in put into the first text of the record.
std::string TitleOf(const TagRecord& tag) { return Utf16ToUtf8(tag.text[0], kTagTextUnits); }

std::string MinutesSeconds(std::int32_t ms) {
  const std::int32_t seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

// m:ss.mmm, for a position that a seek reached.
std::string MinutesSecondsMs(std::int32_t ms) {
  char text[16];
  std::snprintf(text, sizeof text, ".%03d", ms % 1000);
  return MinutesSeconds(ms) + text;
}

// ---- info -------------------------------------------------------------------------

struct InfoOptions {
  bool json = false;
  std::vector<std::string> files;
};

struct FileReport {
  bool ok = false;
  std::string error;
  FileInfo info = {};
  bool hasTitle = false;
  std::string title;
};

FileReport Inspect(const Session& session, const PathArgument& path) {
  FileReport report;
  if (!path.wide) {
    report.error = kNotUtf8;
    return report;
  }
  OpenModule module(session);
  if (!module.Open(*path.wide, &report.info)) {
    report.error = WhyRefused(path);
    return report;
  }
  TagRecord tag = {};
  report.hasTitle = session.slots().GetTag(&tag) == 1;
  if (report.hasTitle) report.title = TitleOf(tag);
  report.ok = true;
  return report;
}

void PrintText(const std::string& path, const FileReport& r) {
  Print("%s\n", Shown(path, Stream::Output).c_str());
  Print("  channels:    %d\n", r.info.channels);
  Print("  sample rate: %d Hz\n", r.info.sampleRate);
  Print("  bits:        %d\n", r.info.bits);
  if (r.info.durationMs > 0) {
    Print("  duration:    %d ms (%s)\n", r.info.durationMs, MinutesSeconds(r.info.durationMs).c_str());
  } else {
    Print("  duration:    unknown\n");
  }
  Print("  title:       %s\n", r.hasTitle ? Shown(r.title, Stream::Output).c_str() : "(none)");
}

void PrintJson(const std::string& path, const FileReport& r) {
  std::string line = "{\"path\":" + JsonString(SanitizeUtf8(path)) + ",\"ok\":" + (r.ok ? "true" : "false");
  if (r.ok) {
    line += ",\"channels\":" + std::to_string(r.info.channels) + ",\"rate\":" + std::to_string(r.info.sampleRate) +
            ",\"bits\":" + std::to_string(r.info.bits) + ",\"duration_ms\":" + std::to_string(r.info.durationMs) +
            ",\"title\":" + (r.hasTitle ? JsonString(r.title) : "null");
  } else {
    line += ",\"error\":" + JsonString(r.error);
  }
  Print("%s}\n", line.c_str());
}

int RunInfo(const PluginDescriptor& slots, const Arguments& arguments, const InfoOptions& options) {
  Session session(slots);
  int exitCode = kExitOk;
  for (const std::string& path : options.files) {
    if (InterruptSignal() != 0) return 128 + InterruptSignal();
    const FileReport report = Inspect(session, arguments.Path(path));
    if (!report.ok) {
      Fail(SanitizeUtf8(path) + ": " + report.error);
      exitCode = kExitFailed;
    }
    if (options.json) {
      PrintJson(path, report);
    } else if (report.ok) {
      PrintText(path, report);
    }
  }
  return exitCode;
}

// ---- render -----------------------------------------------------------------------

struct RenderOptions {
  std::vector<std::string> files;
  std::string outputDir;   // several files: where their outputs go
  std::string file;        // the one rendered now
  std::string output = "-";
  std::string format;  // empty: from the output's name
  std::int32_t seekMs = 0;
  bool seek = false;
  std::uint32_t block = 0;  // 0: PlayerBlock
  std::int32_t limitMs = 0;
  bool limit = false;
  Verbosity verbosity = Verbosity::Normal;
};

// The position against the length on one line of stderr, rewritten in place; shown
// only on a terminal, and redrawn only when the second changes, so that a fast render
// doesn't spend its time on the terminal.
class Progress {
 public:
  // suffix: what follows the times, such as the title (shown escaped).
  Progress(bool shown, std::int32_t durationMs, std::string suffix = "")
      : shown_(shown), durationMs_(durationMs), suffix_(EscapeForTerminal(suffix)) {}
  void Update(std::int64_t positionMs) {
    positionMs_ = positionMs;
    if (shown_ && positionMs / 1000 != drawnSecond_) Draw();
  }
  // A word after the suffix, such as "(paused)"; drawn at once.
  void SetState(const std::string& state) {
    state_ = state;
    if (shown_) Draw();
  }
  // The final position, then the end of the line.
  void End() {
    if (!shown_) return;
    Draw();
    Write(Stream::Error, "\n");
  }

 private:
  void Draw() {
    drawnSecond_ = positionMs_ / 1000;
    const auto position = static_cast<std::int32_t>(std::min<std::int64_t>(positionMs_, INT32_MAX));
    std::string line = MinutesSeconds(position);
    // Looped, a song plays on past its length, which then means nothing more.
    if (durationMs_ > 0 && positionMs_ <= durationMs_) line += " / " + MinutesSeconds(durationMs_);
    if (!suffix_.empty()) line += "  " + suffix_;
    if (!state_.empty()) line += "  " + state_;
    // Spaces over what a longer line before left.
    const std::size_t length = line.size();
    if (line.size() < drawnLength_) line.append(drawnLength_ - line.size(), ' ');
    drawnLength_ = length;
    Write(Stream::Error, "\r" + line);
  }

  bool shown_;
  std::int32_t durationMs_;
  std::string suffix_;
  std::string state_;
  std::size_t drawnLength_ = 0;
  std::int64_t positionMs_ = 0;
  std::int64_t drawnSecond_ = -1;
};

// --format was checked by the parser; without it the output's name decides.
AudioFormat ChooseFormat(const RenderOptions& options) {
  AudioFormat format = AudioFormat::Raw;
  if (!options.format.empty() && ParseAudioFormat(options.format, &format)) return format;
  return options.output == "-" ? AudioFormat::Raw : FormatForPath(options.output);
}

bool IsPlayableLayout(const FileInfo& info) {
  return (info.channels == 1 || info.channels == 2) && (info.bits == 8 || info.bits == 16) && info.sampleRate > 0;
}

// Decodes one block into buffer; "" when it held PCM or the stream ended (ended set),
// else what went wrong.
std::string DecodeBlock(const PluginDescriptor& slots, WaveBlock& block, bool* ended) {
  const int result = slots.Decode(&block);
  *ended = result == kDecodeEnd;
  if (result == kDecodeEnd) return "";
  if (result == kDecodeNoRenderer) return "the plug-in had nothing to decode (Decode returned -1)";
  if (result != kDecodePcm) return "Decode returned " + std::to_string(result);
  if (block.recorded > block.length) return "the plug-in recorded more bytes than its block holds";
  return "";
}

// Decodes until the end of the stream or the limit, whichever comes first. The limit is
// cut exactly: the last block asks only for the frames still wanted, so the output
// holds floor(limit x rate / 1000) frames whatever the block size, and every byte
// recorded is written.
bool Pump(const PluginDescriptor& slots, const RenderOptions& options, const PcmLayout& layout,
          std::int32_t startMs, std::int32_t durationMs, AudioOutput& output) {
  const std::uint64_t frame = layout.FrameBytes();
  const auto rate = static_cast<std::uint64_t>(layout.rate);
  std::uint64_t remaining = std::numeric_limits<std::uint64_t>::max();
  if (options.limit) remaining = static_cast<std::uint64_t>(options.limitMs) * rate / 1000 * frame;

  const std::uint32_t blockBytes = options.block ? options.block : PlayerBlock(layout);
  std::vector<unsigned char> buffer(blockBytes);
  Progress progress(IsTerminal(Stream::Error) && options.verbosity != Verbosity::Quiet, durationMs);
  progress.Update(startMs);
  std::uint64_t written = 0;
  std::string error;
  while (remaining > 0 && error.empty() && InterruptSignal() == 0) {
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(blockBytes, remaining));
    WaveBlock block = {buffer.data(), length, 0};
    bool ended = false;
    error = DecodeBlock(slots, block, &ended);
    if (ended || !error.empty() || !output.Write(buffer.data(), block.recorded, &error)) break;
    remaining -= std::min<std::uint64_t>(remaining, block.recorded);
    written += block.recorded;
    progress.Update(startMs + static_cast<std::int64_t>(written / frame * 1000 / rate));
  }
  progress.End();  // first, so that a message starts on a line of its own
  // Neither is an error: the caller ends quietly.
  if (InterruptSignal() != 0 || output.BrokenPipe()) return false;
  if (!error.empty()) Fail(error);
  return error.empty();
}

// The conventional status of a run ended by a signal.
int InterruptedExit() { return 128 + InterruptSignal(); }

int RunRender(const PluginDescriptor& slots, const Arguments& arguments, const RenderOptions& options,
              const Settings& settings) {
  // From here on an interruption removes what was begun, instead of leaving it half done.
  CatchInterrupts();
  const AudioFormat format = ChooseFormat(options);
  std::string error;
  if (!AudioOutput::CanWrite(format, &error)) {
    Fail(error);
    return kExitFailed;
  }
  if (options.output == "-" && IsTerminal(Stream::Output)) {
    Fail("refusing to write audio to a terminal: give -o FILE, or pipe the output");
    return kExitFailed;
  }
  const PathArgument path = arguments.Path(options.file);
  if (!HasPluginPath(path)) return kExitFailed;
  const PathArgument outputPath = arguments.Path(options.output);
  if (options.output != "-" && output_file::SameFile(path, outputPath)) {
    Fail(options.output + ": that is the module itself; give another output file");
    return kExitUsage;
  }

  // The settings the plug-in will use: with looping on, a song that loops back never
  // ends, and a file would grow until the disk is full.
  if (settings.loopedPlayback != 0 && !options.limit && output_file::IsRegularFile(outputPath)) {
    Fail("looped playback is on, so the render would never end: give --limit-ms to stop it, --no-loop, or write to a pipe");
    return kExitUsage;
  }

  Session session(slots);
  OpenModule module(session);
  FileInfo info = {};
  if (!module.Open(*path.wide, &info)) {
    Fail(options.file + ": " + WhyRefused(path));
    return kExitFailed;
  }
  if (!IsPlayableLayout(info)) {
    Fail(options.file + ": the plug-in reported a sample format this program can't write");
    return kExitFailed;
  }
  if (!module.StartDecode()) {
    Fail(options.file + ": the plug-in could not start decoding it");
    return kExitFailed;
  }
  std::int32_t startMs = 0;
  if (options.seek) {
    startMs = slots.Seek(options.seekMs);
    if (startMs < 0) {
      Fail(options.file + ": the seek to " + std::to_string(options.seekMs) + " ms didn't happen");
      return kExitFailed;
    }
    if (info.durationMs > 0 && options.seekMs >= info.durationMs) {
      Note(options.verbosity, Verbosity::Normal,
           options.file + ": the seek to " + MinutesSecondsMs(options.seekMs) + " is past the song's end (" +
               MinutesSecondsMs(info.durationMs) + (settings.loopedPlayback != 0
                                                        ? "): what follows is the song played on through its loop"
                                                        : "): nothing of it is left to play"));
    } else {
      Note(options.verbosity, Verbosity::Verbose, options.file + ": the seek reached " + MinutesSecondsMs(startMs));
    }
  }

  // Opened only now, so that a module the plug-in refuses never costs an existing file.
  const PcmLayout layout = {info.channels, info.sampleRate, info.bits};
  if (format == AudioFormat::Wav && output_file::IsRegularFile(outputPath)) {
    // How much audio is known to come: the limit's, else the song's (which ends unless
    // it loops). Past what a WAV file can describe it is refused before anything is
    // written; a song of unknown length is stopped there as it goes.
    const std::uint64_t rate = static_cast<std::uint64_t>(layout.rate);
    std::uint64_t bytes = 0;
    if (options.limit) {
      bytes = static_cast<std::uint64_t>(options.limitMs) * rate / 1000 * layout.FrameBytes();
    } else if (settings.loopedPlayback == 0 && info.durationMs > startMs) {
      bytes = static_cast<std::uint64_t>(info.durationMs - startMs) * rate / 1000 * layout.FrameBytes();
    }
    if (bytes > kMaxWavDataBytes) {
      Fail("this render would make " + std::to_string(bytes >> 20) + " MiB of audio, and a WAV file holds at most "
           "4 GiB: write FLAC or raw, or give a shorter --limit-ms");
      return kExitUsage;
    }
  }
  std::unique_ptr<AudioOutput> output = AudioOutput::Open(outputPath, format, layout, &error);
  if (!output) {
    Fail(error);
    return kExitFailed;
  }
  if (!Pump(slots, options, layout, startMs, info.durationMs, *output)) {
    output->Discard();
    if (InterruptSignal() != 0) return InterruptedExit();
    return output->BrokenPipe() ? kExitBrokenPipe : kExitFailed;
  }
  if (InterruptSignal() != 0) {
    output->Discard();
    return InterruptedExit();
  }
  if (!output->Finish(&error)) {
    Fail(error);
    output->Discard();
    return kExitFailed;
  }
  return kExitOk;
}

// ---- play -------------------------------------------------------------------------

struct PlayOptions {
  std::vector<std::string> files;
  std::int32_t seekMs = 0;
  bool seek = false;
  std::int32_t limitMs = 0;
  bool limit = false;
  Verbosity verbosity = Verbosity::Normal;
  bool looped = false;  // the plug-in's setting for the run
};

constexpr std::int32_t kSeekStepMs = 10000;

enum class PlayEnd { Ended, Next, Quit, Failed };

// Plays one open, started module to the card until it ends, the limit is reached, or a
// key or a signal stops it.
PlayEnd PlayModule(const PluginDescriptor& slots, const PlayOptions& options, const PcmLayout& layout,
                   const FileInfo& info, const std::string& title, std::int32_t startMs, SoundCard& card,
                   Keyboard& keyboard) {
  const std::uint64_t frame = layout.FrameBytes();
  const auto rate = static_cast<std::uint64_t>(layout.rate);
  // The player's block, so that the card gets what GSPlayer would play (under 0.1 s of
  // audio: the keys are read between calls).
  std::vector<unsigned char> buffer(PlayerBlock(layout));
  std::uint64_t remaining = std::numeric_limits<std::uint64_t>::max();
  if (options.limit) remaining = static_cast<std::uint64_t>(options.limitMs) * rate / 1000 * frame;
  Progress progress(IsTerminal(Stream::Error) && options.verbosity != Verbosity::Quiet, info.durationMs, title);
  std::int64_t positionMs = startMs;
  std::uint64_t framesHere = 0;  // since the last seek
  std::int32_t hereMs = startMs;
  bool paused = false;
  progress.Update(positionMs);
  PlayEnd end = PlayEnd::Ended;
  while (remaining > 0 && InterruptSignal() == 0) {
    const Key key = keyboard.Read();
    if (key == Key::Quit || key == Key::Next) {
      end = key == Key::Quit ? PlayEnd::Quit : PlayEnd::Next;
      card.Flush();
      break;
    }
    if (key == Key::Pause) {
      paused = !paused;
      card.Pause(paused);
      progress.SetState(paused ? "(paused)" : "");
    }
    if (key == Key::Back || key == Key::Forward) {
      const std::int64_t wanted = positionMs + (key == Key::Forward ? kSeekStepMs : -kSeekStepMs);
      // Past the end of a song that doesn't loop is the next file.
      if (!options.looped && info.durationMs > 0 && wanted >= info.durationMs) {
        card.Flush();
        end = PlayEnd::Next;
        break;
      }
      const auto target = static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 0, INT32_MAX));
      const std::int32_t reached = slots.Seek(target);
      if (reached >= 0) {
        card.Flush();
        hereMs = reached;
        framesHere = 0;
        positionMs = reached;
        progress.Update(positionMs);
      }
    }
    if (paused) {
      SleepMs(50);
      continue;
    }
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), remaining));
    WaveBlock block = {buffer.data(), length, 0};
    bool ended = false;
    std::string error = DecodeBlock(slots, block, &ended);
    if (ended) break;
    if (error.empty()) card.Write(buffer.data(), block.recorded, &error);
    if (!error.empty()) {
      progress.End();
      Fail(error);
      return PlayEnd::Failed;
    }
    remaining -= std::min<std::uint64_t>(remaining, block.recorded);
    framesHere += block.recorded / frame;
    positionMs = hereMs + static_cast<std::int64_t>(framesHere * 1000 / rate);
    progress.Update(positionMs);
  }
  progress.End();
  return end;
}

int RunPlay(const PluginDescriptor& slots, const Arguments& arguments, const PlayOptions& options) {
  CatchInterrupts();
  Session session(slots);
  Keyboard keyboard;
  std::unique_ptr<SoundCard> card;
  PcmLayout cardLayout = {0, 0, 0};
  int exitCode = kExitOk;
  for (std::size_t i = 0; i < options.files.size() && InterruptSignal() == 0; ++i) {
    const std::string& file = options.files[i];
    const PathArgument path = arguments.Path(file);
    if (!HasPluginPath(path)) {
      exitCode = kExitFailed;
      continue;
    }
    OpenModule module(session);
    FileInfo info = {};
    if (!module.Open(*path.wide, &info)) {
      Fail(file + ": " + WhyRefused(path));
      exitCode = kExitFailed;
      continue;
    }
    if (!IsPlayableLayout(info) || !module.StartDecode()) {
      Fail(file + ": the plug-in could not start decoding it");
      exitCode = kExitFailed;
      continue;
    }
    std::int32_t startMs = 0;
    if (options.seek) {
      startMs = slots.Seek(options.seekMs);
      if (startMs < 0) {
        Fail(file + ": the seek to " + std::to_string(options.seekMs) + " ms didn't happen");
        exitCode = kExitFailed;
        continue;
      }
    }
    const PcmLayout layout = {info.channels, info.sampleRate, info.bits};
    if (!card || layout.channels != cardLayout.channels || layout.rate != cardLayout.rate ||
        layout.bits != cardLayout.bits) {
      std::string error;
      if (card && !card->Drain(&error)) Fail(error);
      card.reset();
      card = SoundCard::Open(layout, &error);
      if (!card) {
        Fail(error);
        return kExitFailed;
      }
      cardLayout = layout;
    }
    TagRecord tag = {};
    const std::string title = slots.GetTag(&tag) == 1 ? TitleOf(tag) : "";
    Note(options.verbosity, Verbosity::Verbose, "playing " + file);
    const PlayEnd end = PlayModule(slots, options, layout, info, title.empty() ? file : title, startMs, *card,
                                   keyboard);
    if (end == PlayEnd::Failed) exitCode = kExitFailed;
    if (end == PlayEnd::Quit) break;
  }
  if (InterruptSignal() != 0) return InterruptedExit();
  std::string error;
  if (card && !card->Drain(&error)) {
    Fail(error);
    return kExitFailed;
  }
  return exitCode;
}

// The name an output in a folder gets: the module's, its extension replaced by the
// format's (my.song.xm: my.song.wav).
std::string OutputNameFor(const std::string& module, const std::string& folder, AudioFormat format) {
  std::string name = module.substr(module.find_last_of(kPathSeparators) + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  const char* extension = format == AudioFormat::Flac ? ".flac" : format == AudioFormat::Raw ? ".raw" : ".wav";
  const bool separated = !folder.empty() && std::string(kPathSeparators).find(folder.back()) != std::string::npos;
  return folder + (separated ? "" : "/") + name + extension;
}

// One file as asked, or several, each to a file of its own name in a folder (WAV unless
// --format says otherwise). One that fails doesn't stop the others.
int RunRenderAll(const PluginDescriptor& slots, const Arguments& arguments, RenderOptions options,
                 const Settings& settings) {
  const bool toFolder = !options.outputDir.empty() ||
                        (!options.output.empty() && std::string(kPathSeparators).find(options.output.back()) !=
                                                        std::string::npos);
  if (!toFolder) {
    if (options.files.size() > 1) {
      Fail("several files need a folder to go to: give -o DIR/ or --output-dir DIR");
      return kExitUsage;
    }
    options.file = options.files.front();
    return RunRender(slots, arguments, options, settings);
  }
  const std::string folder = options.outputDir.empty() ? options.output : options.outputDir;
  AudioFormat format = AudioFormat::Wav;
  if (!options.format.empty()) ParseAudioFormat(options.format, &format);
  options.format = format == AudioFormat::Flac ? "flac" : format == AudioFormat::Raw ? "raw" : "wav";
  // Two modules of one name (a.xm, a.it) would write one file: refused before anything.
  std::map<std::string, std::string> outputs;
  for (const std::string& file : options.files) {
    const std::string output = OutputNameFor(file, folder, format);
    const auto [at, added] = outputs.emplace(output, file);
    if (!added && at->second != file) {
      Fail(at->second + " and " + file + " would both be written to " + output + "; render them apart");
      return kExitUsage;
    }
  }
  int exitCode = kExitOk;
  for (const std::string& file : options.files) {
    options.file = file;
    options.output = OutputNameFor(file, folder, format);
    const int code = RunRender(slots, arguments, options, settings);
    if (InterruptSignal() != 0) return InterruptedExit();
    exitCode = std::max(exitCode, code);
  }
  return exitCode;
}

// ---- tag, check, about, options ---------------------------------------------------

int RunTag(const PluginDescriptor& slots, const Arguments& arguments, const std::vector<std::string>& files) {
  Session session(slots);
  int exitCode = kExitOk;
  for (const std::string& file : files) {
    if (InterruptSignal() != 0) return 128 + InterruptSignal();
    const PathArgument path = arguments.Path(file);
    if (!HasPluginPath(path)) {
      exitCode = kExitFailed;
      continue;
    }
    TagRecord tag = {};
    if (slots.GetFileTag(path.wide->c_str(), &tag) != 1) {
      // A file that can't be read is said to be so; one that can may be a module without
      // a title, which GetFileTag can't tell apart from a file that is no module.
      const std::string why = WhyRefused(path);
      Fail(file + ": " + (why.rfind(kNotAModule, 0) == 0 ? "no title (" + why + ", or it has none)" : why));
      exitCode = kExitFailed;
      continue;
    }
    Print("%s: %s\n", Shown(file, Stream::Output).c_str(), Shown(TitleOf(tag), Stream::Output).c_str());
  }
  return exitCode;
}

int RunCheck(const PluginDescriptor& slots, const Arguments& arguments, const std::vector<std::string>& paths) {
  Session session(slots);
  int exitCode = kExitOk;
  for (const std::string& file : paths) {
    const PathArgument path = arguments.Path(file);
    const bool hasPath = HasPluginPath(path);
    const bool valid = hasPath && slots.IsValidFile(path.wide->c_str()) == 1;
    if (hasPath) Print("%s: %s\n", Shown(file, Stream::Output).c_str(), valid ? "yes" : "no");
    if (!valid) exitCode = kExitFailed;
  }
  return exitCode;
}

// The player's meanings of the capability bits it reads.
std::string CapabilityNames(std::uint32_t capabilities) {
  std::string names;
  for (int bit = 0; bit < 32; ++bit) {
    if (!(capabilities & (1u << bit))) continue;
    if (!names.empty()) names += ", ";
    switch (1u << bit) {
      case kCapDecodesFiles: names += "file decoding"; break;
      case kCapSeeks: names += "seeking"; break;
      case kCapTitleTags: names += "title tags"; break;
      default: names += "bit " + std::to_string(bit); break;
    }
  }
  return names.empty() ? "none" : names;
}

int RunAbout(const PluginDescriptor& slots) {
  Session session(slots);
  Utf16Char name[kNameUnits] = {};
  if (slots.GetName(name) != 1) {
    Fail("the plug-in gave no name");
    return kExitFailed;
  }
  Print("name:         %s\n", Utf16ToUtf8(name, kNameUnits).c_str());
  const std::uint32_t capabilities = slots.GetCapabilities();
  Print("capabilities: %s (0x%x)\n", CapabilityNames(capabilities).c_str(), capabilities);
  const int count = slots.GetFileTypeCount();
  Print("file types:   %d\n", count);
  for (int i = 0; i < count; ++i) {
    Utf16Char extension[kNameUnits] = {};
    Utf16Char description[kNameUnits] = {};
    if (slots.GetFileType(i, extension, description) != 1) {
      Fail("the plug-in gave no file type " + std::to_string(i) + " of " + std::to_string(count));
      return kExitFailed;
    }
    Print("  %-5s %s\n", Utf16ToUtf8(extension, kNameUnits).c_str(), Utf16ToUtf8(description, kNameUnits).c_str());
  }
  return kExitOk;
}

int RunOptions(const PluginDescriptor& slots) {
  Session session(slots);
  // No owner window: the plug-in shows its form on the terminal.
  if (slots.ShowConfig(nullptr) == 1) {
    Print("settings saved\n");
    return kExitOk;
  }
  Fail("settings not saved (cancelled, the store could not be written, or no terminal to show the form on)");
  return kExitFailed;
}

// ---- the command line -------------------------------------------------------------

// Settings for one run, as a subcommand's options; each one left out keeps the stored value.
// The options for one run's settings, one per row of the settings table, in its order.
// CLI11 writes into the arrays, so a SettingOptions stays where AddTo found it.
struct SettingOptions {
  std::array<int, kSettingTable.size()> numbers{};
  std::array<bool, kSettingTable.size()> onOff{};
  std::array<CLI::Option*, kSettingTable.size()> options{};

  void AddTo(CLI::App* command) {
    const std::string group = "Settings for this run (the stored ones are left as they are)";
    for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
      const SettingInfo& info = kSettingTable[i];
      CLI::Option* option = nullptr;
      if (!info.hostValue) {
        option = command->add_flag(info.hostFlag, onOff[i], info.hostHelp);
      } else if (info.choices) {
        std::map<std::string, int> byName;
        for (std::int32_t v = info.min; v <= info.max; ++v) byName[info.choices[v - info.min]] = v;
        option = command->add_option(info.hostFlag, numbers[i], info.hostHelp)
                     ->transform(CLI::CheckedTransformer(byName, CLI::ignore_case).description(""));
      } else {
        option = command->add_option(info.hostFlag, numbers[i], info.hostHelp)->check(CLI::Range(info.min, info.max));
      }
      if (info.hostValue) option->type_name(info.hostValue);
      options[i] = option->group(group);
    }
  }

  bool Any() const {
    return std::any_of(options.begin(), options.end(), [](const CLI::Option* o) { return o->count() > 0; });
  }

  void ApplyTo(Settings* settings) const {
    for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
      if (options[i]->count() == 0) continue;
      const SettingInfo& info = kSettingTable[i];
      settings->*info.field = info.hostValue ? numbers[i] : onOff[i];
    }
  }
};

// The values of render's options that CLI11 hands over as text; false (and a message)
// when one is wrong.
bool ReadRenderValues(const std::string& seek, const std::string& limit, const std::string& block,
                      RenderOptions* options) {
  constexpr const char* kTimeForms = "give milliseconds (1500), seconds (12.5s) or m:ss[.mmm] (1:30)";
  if (options->output.empty()) {
    Fail("--output: the name is empty; give a file, or - for standard output");
    return false;
  }
  if (!seek.empty()) {
    if (!ParseTime(seek, &options->seekMs)) {
      Fail("--seek: " + seek + " is not a time: " + kTimeForms);
      return false;
    }
    options->seek = true;
  }
  if (!limit.empty()) {
    if (!ParseTime(limit, &options->limitMs)) {
      Fail("--limit-ms: " + limit + " is not a time: " + kTimeForms);
      return false;
    }
    if (options->limitMs == 0) {
      Fail("--limit-ms: the limit must be at least 1 ms");
      return false;
    }
    options->limit = true;
  }
  if (!block.empty()) {
    std::uint64_t bytes = 0;
    if (!ParseSize(block, &bytes)) {
      Fail("--block: " + block + " is not a size: give bytes (4096) or kilobytes (4k)");
      return false;
    }
    if (bytes < kMinBlock || bytes > kMaxBlock) {
      Fail("--block: " + block + " is out of range: " + std::to_string(kMinBlock) + " to " +
           std::to_string(kMaxBlock) + " bytes (16384k)");
      return false;
    }
    options->block = static_cast<std::uint32_t>(bytes);
  }
  return true;
}

// What was printed is only done when it arrived: a full disk or a closed standard output
// turns a success into a failure.
int FinishOutput(int code) {
  const int error = FlushStandardOutput();
  if (error == 0) return code;
  if (error == EPIPE) return kExitBrokenPipe;
  Fail(std::string("cannot write standard output: ") + std::strerror(error));
  return code == kExitOk ? kExitFailed : code;
}

// CLI11's own report takes two lines; ours stay at one. A word that names no subcommand
// leaves CLI11 saying only that a subcommand is required, so the word is named instead.
std::string OneLineFailure(const CLI::App* app, const CLI::Error& e) {
  std::string what = e.what();
  const std::vector<std::string> stray = app->remaining();
  const bool no_subcommand = app->get_subcommands().empty();
  if (dynamic_cast<const CLI::RequiredError*>(&e) && no_subcommand && !stray.empty()) {
    what = (stray.front().rfind('-', 0) == 0 ? "unknown option " : "unknown subcommand ") + stray.front();
  }
  // An option nobody defined: named, with the nearest that exists when one is near.
  const CLI::App* where = no_subcommand ? app : app->get_subcommands().front();
  const auto unknown = std::find_if(stray.begin(), stray.end(), [](const std::string& a) { return a.rfind('-', 0) == 0; });
  if (unknown != stray.end() && (dynamic_cast<const CLI::ExtrasError*>(&e) || what.rfind("unknown option", 0) == 0)) {
    const std::string given = unknown->substr(0, unknown->find('='));
    what = "unknown option " + given;
    std::string nearest;
    std::size_t best = given.size() / 3 + 1;  // a guess further off than that helps nobody
    for (const CLI::App* level : {where, app}) {
      for (const CLI::Option* option : level->get_options()) {
        for (const std::string& name : option->get_lnames()) {
          const std::size_t distance = EditDistance(given, "--" + name);
          if (distance < best) best = distance, nearest = "--" + name;
        }
      }
    }
    if (!nearest.empty()) what += "; did you mean " + nearest + "?";
  }
  std::string line = std::string(kProgram) + ": " + what + " (see --help)";
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line + "\n";
}

int Main(int argc, char** argv) {
  const StandardStreams streams;
  const Arguments arguments(argc, argv);

  CLI::App app{"Drives the trelkin decoder plug-in the way the player does: through mapGetDecoder "
               "and its table of entry points.",
               kProgram};
  app.require_subcommand(1);
  // The same syntax everywhere: on Windows CLI11 would take /name for an option too,
  // and so mistake an absolute path written with slashes for one.
  app.allow_windows_style_options(false);
  app.fallthrough();
  app.failure_message(OneLineFailure);
  app.footer("Exit codes: 0 done; 1 the plug-in or the system could not do it (a file refused, "
             "an output not writable, a path not valid, a setting not saved); 2 a wrong command line.");

  app.set_version_flag("--version", std::string(kProgram) + " " + TRELKIN_VERSION);
  bool quiet = false;
  bool verbose = false;
  app.add_flag("-q,--quiet", quiet, "Say nothing but failures: no progress line, no remarks");
  app.add_flag("-v,--verbose", verbose, "Also say what was done, such as where a seek landed");

  std::string pluginPath;
  app.add_option("--plugin", pluginPath, std::string("The plug-in to load (default: ") + PluginFileName() +
                                             " beside this program, else the one in its build tree)")
      ->type_name("PATH");

  SettingOptions infoSettings;
  SettingOptions renderSettings;
  SettingOptions tagSettings;

  InfoOptions info;
  CLI::App* infoCommand = app.add_subcommand("info", "Open each file and show its channels, rate, bits, "
                                                     "duration and title");
  infoCommand->add_flag("--json", info.json, "One JSON object per line: path, ok, channels, rate, bits, "
                                             "duration_ms, title (null when there is none), or error");
  infoCommand->add_option("FILE", info.files, "Module files")->required()->type_name("");
  infoSettings.AddTo(infoCommand);

  RenderOptions render;
  std::string seekText;
  std::string limitText;
  std::string blockText;
  CLI::App* renderCommand = app.add_subcommand("render", "Decode a file to raw PCM, WAV or FLAC");
  renderCommand->add_option("FILE", render.files, "Module files (several need a folder to go to)")
      ->required()
      ->type_name("");
  renderCommand->add_option("-o,--output", render.output,
                            "Where to write: a file, a folder (ending in " + std::string(kPathSeparators).substr(0, 1) +
                                ", each output named after its module), or - for standard output (the default)")
      ->type_name("OUT|-");
  renderCommand->add_option("--output-dir", render.outputDir,
                            "The folder for the outputs, each named after its module (WAV unless --format)")
      ->type_name("DIR");
  std::string canFlac;
  const bool flac = AudioOutput::CanWrite(AudioFormat::Flac, &canFlac);
  renderCommand->add_option("--format", render.format,
                            flac ? "raw, wav or flac (default: from OUT's extension, .wav or .flac, else raw; raw for -)"
                                 : "raw or wav (default: from OUT's extension, .wav, else raw; raw for -)")
      // The help names the formats itself, only those this build writes; a format it
      // can't write is still taken here, to be refused with the reason.
      ->transform(CLI::IsMember({"raw", "wav", "flac"}, CLI::ignore_case).description(""))
      ->type_name("FORMAT");
  renderCommand->add_option("--seek", seekText, "Start at this position: milliseconds, 12.5s or m:ss[.mmm]")
      ->type_name("TIME");
  renderCommand->add_option("--block", blockText, "Bytes asked for per Decode call, k: 1024 bytes (default: "
                                                  "GSPlayer's block for the stream's format, 16384 at 44.1 kHz "
                                                  "16-bit stereo, 1024 at 8000 Hz 8-bit mono)")
      ->type_name("BYTES");
  renderCommand->add_option("--limit-ms,--limit", limitText,
                            "Stop after this much audio, cut to the frame: milliseconds, 12.5s or m:ss[.mmm]")
      ->type_name("TIME");
  renderSettings.AddTo(renderCommand);

  PlayOptions play;
  SettingOptions playSettings;
  std::string playSeekText;
  std::string playLimitText;
  CLI::App* playCommand = app.add_subcommand("play", "Play files to the sound card, one after another");
  playCommand->add_option("FILE", play.files, "Module files")->required()->type_name("");
  playCommand->add_option("--seek", playSeekText, "Start each file at this position: milliseconds, 12.5s or "
                                                  "m:ss[.mmm]")
      ->type_name("TIME");
  playCommand->add_option("--limit-ms,--limit", playLimitText,
                          "Play at most this much of each file: milliseconds, 12.5s or m:ss[.mmm]")
      ->type_name("TIME");
  playCommand->footer("Keys on a terminal: space pauses and goes on, left and right seek 10 s, n plays the next "
                      "file, q quits. With --loop a song plays until n or q.");
  playSettings.AddTo(playCommand);

  std::vector<std::string> tagFiles;
  CLI::App* tagCommand = app.add_subcommand("tag", "Show each file's title, read without opening it for playback");
  tagCommand->add_option("FILE", tagFiles, "Module files")->required()->type_name("");
  tagSettings.AddTo(tagCommand);

  std::vector<std::string> checkPaths;
  CLI::App* checkCommand = app.add_subcommand("check", "Say whether the plug-in claims each path (by its extension "
                                                       "alone): yes or no");
  checkCommand->add_option("PATH", checkPaths, "Paths; they need not exist")->required()->type_name("");
  checkCommand->footer("Exit code 0 when every path is claimed, 1 when any is not.");

  CLI::App* aboutCommand = app.add_subcommand("about", "Show the plug-in's name, capabilities and file types");
  CLI::App* optionsCommand =
      app.add_subcommand("options", std::string("Show the plug-in's settings form ") + SettingsFormPlace());
  optionsCommand->footer("Exit code 0 after OK (saved), 1 after Cancel or when the form can't be shown.");

  try {
    app.parse(arguments.count(), arguments.values());
  } catch (const CLI::ParseError& e) {
    // Help and complaints pass through the platform's writer like everything else.
    std::ostringstream out;
    std::ostringstream err;
    const int code = app.exit(e, out, err);
    Write(Stream::Output, out.str());
    Write(Stream::Error, err.str());
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (quiet && verbose) {
    Fail("--quiet and --verbose: give one of them");
    return kExitUsage;
  }
  render.verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
  if (renderCommand->parsed() && !ReadRenderValues(seekText, limitText, blockText, &render)) return kExitUsage;
  play.verbosity = render.verbosity;
  if (playCommand->parsed()) {
    RenderOptions times;  // read as render's are
    if (!ReadRenderValues(playSeekText, playLimitText, "", &times)) return kExitUsage;
    play.seek = times.seek, play.seekMs = times.seekMs, play.limit = times.limit, play.limitMs = times.limitMs;
  }

  std::unique_ptr<PluginHost> plugin = LoadPlugin(pluginPath, render.verbosity);
  if (!plugin) return kExitFailed;
  const PluginDescriptor& slots = plugin->slots();

  // The settings the plug-in will work with: the stored ones, and over them any given
  // for this run, which it then reads from a store of the run's own.
  Settings settings;
  ResetToDefaults(settings);
  LoadSettings(settings);
  const SettingOptions* runSettings = infoCommand->parsed()     ? &infoSettings
                                      : renderCommand->parsed() ? &renderSettings
                                      : tagCommand->parsed()    ? &tagSettings
                                      : playCommand->parsed()   ? &playSettings
                                                                : nullptr;
  std::unique_ptr<PrivateStore> store;
  if (runSettings && runSettings->Any()) {
    runSettings->ApplyTo(&settings);
    // Noted rather than fatal from here on, so that the store goes with the run.
    CatchInterrupts();
    std::string error;
    store = PrivateStore::Install(settings, &error);
    if (!store) {
      Fail(error);
      return kExitFailed;
    }
  }

  play.looped = settings.loopedPlayback != 0;
  int code = kExitUsage;
  if (infoCommand->parsed()) code = RunInfo(slots, arguments, info);
  if (renderCommand->parsed()) code = RunRenderAll(slots, arguments, render, settings);
  if (tagCommand->parsed()) code = RunTag(slots, arguments, tagFiles);
  if (playCommand->parsed()) code = RunPlay(slots, arguments, play);
  if (checkCommand->parsed()) code = RunCheck(slots, arguments, checkPaths);
  if (aboutCommand->parsed()) code = RunAbout(slots);
  if (optionsCommand->parsed()) code = RunOptions(slots);
  return FinishOutput(code);
}

}  // namespace
}  // namespace trelkin::host

int main(int argc, char** argv) { return trelkin::host::Main(argc, argv); }
