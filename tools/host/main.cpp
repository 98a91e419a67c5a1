// trelkin-host: drives the plug-in from a shell exactly as the player drives it, through
// mapGetDecoder and the descriptor's slots alone, so that what it shows is what the
// player would get.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_output.h"
#include "platform.h"
#include "plugin_host.h"
#include "text_convert.h"

namespace trelkin::host {
namespace {

constexpr const char* kProgram = "trelkin-host";

// 0 when everything asked for was done, 1 when the plug-in or the system could not do
// it, 2 when the command line itself is wrong.
enum ExitCode : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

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

// Every failure is one line on stderr, so that a script can show it as it is.
void Fail(const std::string& message) {
  std::string line = std::string(kProgram) + ": " + message;
  std::replace(line.begin(), line.end(), '\n', ' ');
  Write(Stream::Error, line + "\n");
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

std::unique_ptr<PluginHost> LoadPlugin(std::string path) {
  path = path.empty() ? DefaultPluginPath() : QualifyPluginPath(path);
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

// The title the plug-in put into the first text of the record.
std::string TitleOf(const TagRecord& tag) { return Utf16ToUtf8(tag.text[0], kTagTextUnits); }

std::string MinutesSeconds(std::int32_t ms) {
  const std::int32_t seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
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
  bool has_title = false;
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
  report.has_title = session.slots().GetTag(&tag) == 1;
  if (report.has_title) report.title = TitleOf(tag);
  report.ok = true;
  return report;
}

void PrintText(const std::string& path, const FileReport& r) {
  Print("%s\n", path.c_str());
  Print("  channels:    %d\n", r.info.channels);
  Print("  sample rate: %d Hz\n", r.info.sampleRate);
  Print("  bits:        %d\n", r.info.bits);
  if (r.info.durationMs > 0) {
    Print("  duration:    %d ms (%s)\n", r.info.durationMs, MinutesSeconds(r.info.durationMs).c_str());
  } else {
    Print("  duration:    unknown\n");
  }
  Print("  title:       %s\n", r.has_title ? r.title.c_str() : "(none)");
}

void PrintJson(const std::string& path, const FileReport& r) {
  std::string line = "{\"path\":" + JsonString(SanitizeUtf8(path)) + ",\"ok\":" + (r.ok ? "true" : "false");
  if (r.ok) {
    line += ",\"channels\":" + std::to_string(r.info.channels) + ",\"rate\":" + std::to_string(r.info.sampleRate) +
            ",\"bits\":" + std::to_string(r.info.bits) + ",\"duration_ms\":" + std::to_string(r.info.durationMs) +
            ",\"title\":" + (r.has_title ? JsonString(r.title) : "null");
  } else {
    line += ",\"error\":" + JsonString(r.error);
  }
  Print("%s}\n", line.c_str());
}

int RunInfo(const PluginDescriptor& slots, const Arguments& arguments, const InfoOptions& options) {
  Session session(slots);
  int exit_code = kExitOk;
  for (const std::string& path : options.files) {
    const FileReport report = Inspect(session, arguments.Path(path));
    if (!report.ok) {
      Fail(SanitizeUtf8(path) + ": " + report.error);
      exit_code = kExitFailed;
    }
    if (options.json) {
      PrintJson(path, report);
    } else if (report.ok) {
      PrintText(path, report);
    }
  }
  return exit_code;
}

// ---- render -----------------------------------------------------------------------

struct RenderOptions {
  std::string file;
  std::string output = "-";
  std::string format;  // empty: from the output's name
  std::int32_t seek_ms = 0;
  bool seek = false;
  std::uint32_t block = 0;  // 0: PlayerBlock
  std::int32_t limit_ms = 0;
  bool limit = false;
};

// The position against the length on one line of stderr, rewritten in place; shown
// only on a terminal, and redrawn only when the second changes, so that a fast render
// doesn't spend its time on the terminal.
class Progress {
 public:
  Progress(bool shown, std::int32_t duration_ms) : shown_(shown), duration_ms_(duration_ms) {}
  void Update(std::int64_t position_ms) {
    position_ms_ = position_ms;
    if (shown_ && position_ms / 1000 != drawn_second_) Draw();
  }
  // The final position, then the end of the line.
  void End() {
    if (!shown_) return;
    Draw();
    Write(Stream::Error, "\n");
  }

 private:
  void Draw() {
    drawn_second_ = position_ms_ / 1000;
    const auto position = static_cast<std::int32_t>(std::min<std::int64_t>(position_ms_, INT32_MAX));
    std::string line = "\r" + MinutesSeconds(position);
    if (duration_ms_ > 0) line += " / " + MinutesSeconds(duration_ms_);
    Write(Stream::Error, line);
  }

  bool shown_;
  std::int32_t duration_ms_;
  std::int64_t position_ms_ = 0;
  std::int64_t drawn_second_ = -1;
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
  *ended = result == 1;
  if (result == 1) return "";
  if (result == -1) return "the plug-in had nothing to decode (Decode returned -1)";
  if (result != 0) return "Decode returned " + std::to_string(result);
  if (block.recorded > block.length) return "the plug-in recorded more bytes than its block holds";
  return "";
}

// Decodes until the end of the stream or the limit, whichever comes first. The limit is
// cut exactly: the last block asks only for the frames still wanted, so the output
// holds floor(limit x rate / 1000) frames whatever the block size, and every byte
// recorded is written.
bool Pump(const PluginDescriptor& slots, const RenderOptions& options, const PcmLayout& layout,
          std::int32_t start_ms, std::int32_t duration_ms, AudioOutput& output) {
  const std::uint64_t frame = layout.FrameBytes();
  const auto rate = static_cast<std::uint64_t>(layout.rate);
  std::uint64_t remaining = std::numeric_limits<std::uint64_t>::max();
  if (options.limit) remaining = static_cast<std::uint64_t>(options.limit_ms) * rate / 1000 * frame;

  const std::uint32_t block_bytes = options.block ? options.block : PlayerBlock(layout);
  std::vector<unsigned char> buffer(block_bytes);
  Progress progress(IsTerminal(Stream::Error), duration_ms);
  progress.Update(start_ms);
  std::uint64_t written = 0;
  std::string error;
  while (remaining > 0 && error.empty()) {
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(block_bytes, remaining));
    WaveBlock block = {buffer.data(), length, 0};
    bool ended = false;
    error = DecodeBlock(slots, block, &ended);
    if (ended || !error.empty() || !output.Write(buffer.data(), block.recorded, &error)) break;
    remaining -= std::min<std::uint64_t>(remaining, block.recorded);
    written += block.recorded;
    progress.Update(start_ms + static_cast<std::int64_t>(written / frame * 1000 / rate));
  }
  progress.End();  // first, so that a message starts on a line of its own
  if (!error.empty()) Fail(error);
  return error.empty();
}

int RunRender(const PluginDescriptor& slots, const Arguments& arguments, const RenderOptions& options) {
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
  std::int32_t start_ms = 0;
  if (options.seek) {
    start_ms = slots.Seek(options.seek_ms);
    if (start_ms < 0) {
      Fail(options.file + ": the seek to " + std::to_string(options.seek_ms) + " ms didn't happen");
      return kExitFailed;
    }
  }

  // Opened only now, so that a module the plug-in refuses never costs an existing file.
  const PcmLayout layout = {info.channels, info.sampleRate, info.bits};
  std::unique_ptr<AudioOutput> output = AudioOutput::Open(arguments.Path(options.output), format, layout, &error);
  if (!output) {
    Fail(error);
    return kExitFailed;
  }
  if (!Pump(slots, options, layout, start_ms, info.durationMs, *output)) {
    output->Discard();
    return kExitFailed;
  }
  if (!output->Finish(&error)) {
    Fail(error);
    output->Discard();
    return kExitFailed;
  }
  return kExitOk;
}

// ---- tag, check, about, options ---------------------------------------------------

int RunTag(const PluginDescriptor& slots, const Arguments& arguments, const std::vector<std::string>& files) {
  Session session(slots);
  int exit_code = kExitOk;
  for (const std::string& file : files) {
    const PathArgument path = arguments.Path(file);
    if (!HasPluginPath(path)) {
      exit_code = kExitFailed;
      continue;
    }
    TagRecord tag = {};
    if (slots.GetFileTag(path.wide->c_str(), &tag) != 1) {
      Fail(file + ": no title (" + WhyRefused(path) + ", or it has none)");
      exit_code = kExitFailed;
      continue;
    }
    Print("%s: %s\n", file.c_str(), TitleOf(tag).c_str());
  }
  return exit_code;
}

int RunCheck(const PluginDescriptor& slots, const Arguments& arguments, const std::vector<std::string>& paths) {
  Session session(slots);
  int exit_code = kExitOk;
  for (const std::string& file : paths) {
    const PathArgument path = arguments.Path(file);
    const bool has_path = HasPluginPath(path);
    const bool valid = has_path && slots.IsValidFile(path.wide->c_str()) == 1;
    if (has_path) Print("%s: %s\n", file.c_str(), valid ? "yes" : "no");
    if (!valid) exit_code = kExitFailed;
  }
  return exit_code;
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
  Print("capabilities: %u (0x%x)\n", capabilities, capabilities);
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
  Fail("settings not saved (cancelled, or no terminal to show the form on)");
  return kExitFailed;
}

// ---- the command line -------------------------------------------------------------

// CLI11's own report takes two lines; ours stay at one. A word that names no subcommand
// leaves CLI11 saying only that a subcommand is required, so the word is named instead.
std::string OneLineFailure(const CLI::App* app, const CLI::Error& e) {
  std::string what = e.what();
  const std::vector<std::string> stray = app->remaining();
  if (dynamic_cast<const CLI::RequiredError*>(&e) && app->get_subcommands().empty() && !stray.empty()) {
    what = (stray.front().rfind('-', 0) == 0 ? "unknown option " : "unknown subcommand ") + stray.front();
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

  std::string plugin_path;
  app.add_option("--plugin", plugin_path, std::string("The plug-in to load (default: ") + PluginFileName() +
                                              " beside this program, else the one in its build tree)")
      ->type_name("PATH");

  InfoOptions info;
  CLI::App* info_command = app.add_subcommand("info", "Open each file and show its channels, rate, bits, "
                                                      "duration and title");
  info_command->add_flag("--json", info.json, "One JSON object per line: path, ok, channels, rate, bits, "
                                              "duration_ms, title (null when there is none), or error");
  info_command->add_option("FILE", info.files, "Module files")->required()->type_name("");

  RenderOptions render;
  CLI::App* render_command = app.add_subcommand("render", "Decode a file to raw PCM, WAV or FLAC");
  render_command->add_option("FILE", render.file, "The module file")->required()->type_name("");
  render_command->add_option("-o,--output", render.output,
                             "Where to write: a file, or - for standard output (the default)")
      ->type_name("OUT|-");
  render_command->add_option("--format", render.format, "raw, wav or flac (default: from OUT's extension, "
                                                        ".wav or .flac, else raw; raw for -)")
      ->check(CLI::IsMember({"raw", "wav", "flac"}))
      ->type_name("FORMAT");
  CLI::Option* seek = render_command->add_option("--seek", render.seek_ms, "Start at this position")
                          ->check(CLI::Range(0, std::numeric_limits<std::int32_t>::max()))
                          ->type_name("MS");
  render_command->add_option("--block", render.block, "Bytes asked for per Decode call (default: GSPlayer's "
                                                     "block for the stream's format, 16384 at 44.1 kHz 16-bit "
                                                     "stereo, 1024 at 8000 Hz 8-bit mono)")
      ->check(CLI::Range(kMinBlock, kMaxBlock))
      ->type_name("BYTES");
  CLI::Option* limit = render_command->add_option("--limit-ms", render.limit_ms,
                                                  "Stop after this much audio, cut to the frame")
                           ->check(CLI::Range(1, std::numeric_limits<std::int32_t>::max()))
                           ->type_name("MS");

  std::vector<std::string> tag_files;
  CLI::App* tag_command = app.add_subcommand("tag", "Show each file's title, read without opening it for playback");
  tag_command->add_option("FILE", tag_files, "Module files")->required()->type_name("");

  std::vector<std::string> check_paths;
  CLI::App* check_command = app.add_subcommand("check", "Say whether the plug-in claims each path (by its extension "
                                                        "alone): yes or no");
  check_command->add_option("PATH", check_paths, "Paths; they need not exist")->required()->type_name("");
  check_command->footer("Exit code 0 when every path is claimed, 1 when any is not.");

  CLI::App* about_command = app.add_subcommand("about", "Show the plug-in's name, capabilities and file types");
  CLI::App* options_command =
      app.add_subcommand("options", std::string("Show the plug-in's settings form ") + SettingsFormPlace());
  options_command->footer("Exit code 0 after OK (saved), 1 after Cancel or when the form can't be shown.");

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
  render.seek = seek->count() > 0;
  render.limit = limit->count() > 0;

  std::unique_ptr<PluginHost> plugin = LoadPlugin(plugin_path);
  if (!plugin) return kExitFailed;
  const PluginDescriptor& slots = plugin->slots();
  if (info_command->parsed()) return RunInfo(slots, arguments, info);
  if (render_command->parsed()) return RunRender(slots, arguments, render);
  if (tag_command->parsed()) return RunTag(slots, arguments, tag_files);
  if (check_command->parsed()) return RunCheck(slots, arguments, check_paths);
  if (about_command->parsed()) return RunAbout(slots);
  if (options_command->parsed()) return RunOptions(slots);
  return kExitUsage;
}

}  // namespace
}  // namespace trelkin::host

int main(int argc, char** argv) { return trelkin::host::Main(argc, argv); }
