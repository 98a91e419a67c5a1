#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

#include "amounts.h"
#include "audio_output.h"
#include "exit_code.h"
#include "input_list.h"
#include "trelkin_version.h"

namespace trelkin::host {
namespace {

// Smallest block: one frame of the widest layout (16-bit stereo), so that every call can
// produce something; a smaller one would read as the end of the stream. Largest: 16 MiB,
// over a minute and a half of audio, far beyond any player's buffer.
constexpr std::uint32_t kMinBlock = 4;
constexpr std::uint32_t kMaxBlock = 16u << 20;

constexpr const char* kTimeForms =
    "give milliseconds (1500), seconds (12.5s), minutes (90m), hours (1.5h), m:ss[.mmm] (1:30) or h:mm:ss[.mmm] (1:00:00)";
// The help's own words for TIME, said once under each command that takes one.
constexpr const char* kTimeHelp =
    "TIME: a bare number is milliseconds (1500); or 1500ms, 12.5s, 90m, 1.5h, m:ss[.mmm] (1:30, 0:05.250) or "
    "h:mm:ss[.mmm] (1:00:00).";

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

// The long option nearest to the one given, of the subcommand's and the global ones; ""
// when none is near enough: a guess further off than a third of its length helps nobody.
std::string NearestOption(const std::string& given, const CLI::App* where, const CLI::App* app) {
  std::string nearest;
  std::size_t best = given.size() / 3 + 1;
  for (const CLI::App* level : {where, app}) {
    for (const CLI::Option* option : level->get_options()) {
      for (const std::string& name : option->get_lnames()) {
        const std::size_t distance = EditDistance(given, "--" + name);
        if (distance < best) best = distance, nearest = "--" + name;
      }
    }
  }
  return nearest;
}

// The subcommand nearest to the word given; "" when none is near enough.
std::string NearestSubcommand(const std::string& given, const CLI::App* app) {
  std::string nearest;
  std::size_t best = given.size() / 3 + 1;
  for (const CLI::App* command : app->get_subcommands({})) {
    const std::size_t distance = EditDistance(given, command->get_name());
    if (distance < best) best = distance, nearest = command->get_name();
  }
  return nearest;
}

// CLI11's own report takes two lines; ours stay at one. A word that names no subcommand
// leaves CLI11 saying only that a subcommand is required, so the word is named instead,
// with the nearest subcommand when one is near. An option given twice is said so.
std::string OneLineFailure(const CLI::App* app, const CLI::Error& e) {
  std::string what = e.what();
  const std::vector<std::string> stray = app->remaining();
  const bool noSubcommand = app->get_subcommands().empty();
  if (dynamic_cast<const CLI::RequiredError*>(&e) && noSubcommand && !stray.empty()) {
    const bool option = stray.front().rfind('-', 0) == 0;
    what = (option ? "unknown option " : "unknown subcommand ") + stray.front();
    const std::string nearest = option ? "" : NearestSubcommand(stray.front(), app);
    if (!nearest.empty()) what += "; did you mean " + nearest + "?";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && what.find("At Most 1 required") != std::string::npos) {
    what = what.substr(0, what.find(':')) + " is given more than once: give it once";
  }
  // An option nobody defined: named, with the nearest that exists when one is near.
  const auto unknown = std::find_if(stray.begin(), stray.end(), [](const std::string& a) { return a.rfind('-', 0) == 0; });
  if (unknown != stray.end() && (dynamic_cast<const CLI::ExtrasError*>(&e) || what.rfind("unknown option", 0) == 0)) {
    const std::string given = unknown->substr(0, unknown->find('='));
    what = "unknown option " + given;
    const std::string nearest = NearestOption(given, noSubcommand ? app : app->get_subcommands().front(), app);
    if (!nearest.empty()) what += "; did you mean " + nearest + "?";
  }
  std::string line = std::string(kProgram) + ": " + what + " (see --help)";
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line + "\n";
}

// --seek and --limit-ms, when given; false after saying what is wrong.
bool ReadTimes(const std::string& seek, const std::string& limit, std::optional<std::int32_t>* seekMs,
               std::optional<std::int32_t>* limitMs) {
  std::int32_t ms = 0;
  if (!seek.empty()) {
    if (!ParseTime(seek, &ms)) {
      Fail("--seek: " + seek + " is not a time: " + kTimeForms);
      return false;
    }
    *seekMs = ms;
  }
  if (limit.empty()) return true;
  if (!ParseTime(limit, &ms)) {
    Fail("--limit-ms: " + limit + " is not a time: " + kTimeForms);
    return false;
  }
  if (ms == 0) {
    Fail("--limit-ms: the limit must be at least 1 ms");
    return false;
  }
  *limitMs = ms;
  return true;
}

// --block, when given; false after saying what is wrong.
bool ReadBlock(const std::string& text, std::uint32_t* block) {
  if (text.empty()) return true;
  std::uint64_t bytes = 0;
  if (!ParseSize(text, &bytes)) {
    Fail("--block: " + text + " is not a size: give bytes (4096) or kilobytes (4k)");
    return false;
  }
  if (bytes < kMinBlock || bytes > kMaxBlock) {
    Fail("--block: " + text + " is out of range: " + std::to_string(kMinBlock) + " to " + std::to_string(kMaxBlock) +
         " bytes (16384k)");
    return false;
  }
  *block = static_cast<std::uint32_t>(bytes);
  return true;
}

}  // namespace

CommandLine::CommandLine()
    : app_(std::make_unique<CLI::App>("Drives the trelkin decoder plug-in the way the player does: through "
                                      "mapGetDecoder and its table of entry points.",
                                      kProgram)) {
  AddGlobalOptions();
  AddInfo();
  AddRender();
  AddPlay();
  AddOthers();
}

CommandLine::~CommandLine() = default;

std::optional<int> CommandLine::Parse(const Arguments& arguments) {
  std::vector<const char*> values(arguments.values(), arguments.values() + arguments.count());
  // As with other players, a file named means play: trelkin-host song.xm, and with
  // play's options before it (trelkin-host --seek 10 song.xm) as well as after.
  // A first word that names nothing is a mistyped subcommand, unless it is the value
  // of an option before it.
  if (const std::optional<std::size_t> at = FirstWord(values); at && !IsSubcommand(values[*at])) {
    const auto exists = [&](const char* v) { return IsExistingFile(arguments.Path(v)) || IsExistingPath(v); };
    const bool optionValue = values[*at - 1][0] == '-' &&
                             std::any_of(values.begin() + static_cast<std::ptrdiff_t>(*at) + 1, values.end(),
                                         [&](const char* v) { return v[0] != '-' && exists(v); });
    if (exists(values[*at]) || optionValue) {
      values.insert(values.begin() + static_cast<std::ptrdiff_t>(PlayGoesAt(values)), "play");
    }
  }
  try {
    app_->parse(static_cast<int>(values.size()), values.data());
  } catch (const CLI::ParseError& e) {
    // Help and complaints pass through the platform's writer like everything else.
    std::ostringstream out;
    std::ostringstream err;
    const int code = app_->exit(e, out, err);
    Write(Stream::Output, out.str());
    Write(Stream::Error, err.str());
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (!ReadValues()) return kExitUsage;
  return std::nullopt;
}

std::size_t CommandLine::PlayGoesAt(const std::vector<const char*>& values) const {
  // After the options that are the program's own (the subcommand passes any after it
  // up): a subcommand's option before it would be unknown to the program.
  std::size_t i = 1;
  while (i < values.size()) {
    const std::string value = values[i];
    if (value == "--plugin") {
      i += 2;
    } else if (value == "-q" || value == "-v" || value == "--quiet" || value == "--verbose" ||
               value.rfind("--plugin=", 0) == 0) {
      ++i;
    } else {
      break;
    }
  }
  return std::min(i, values.size());
}

std::optional<std::size_t> CommandLine::FirstWord(const std::vector<const char*>& values) const {
  for (std::size_t i = 1; i < values.size(); ++i) {
    const std::string value = values[i];
    if (value == "--plugin") {
      ++i;  // its path
    } else if (value.size() < 2 || value[0] != '-') {
      return i;
    }
  }
  return std::nullopt;
}

bool CommandLine::IsSubcommand(const std::string& word) const {
  return std::any_of(commands_.begin(), commands_.end(),
                     [&](const auto& command) { return command.second->check_name(word); });
}

const SettingOptions* CommandLine::runSettings() const {
  const auto found = settings_.find(request_.command);
  return found == settings_.end() ? nullptr : &found->second;
}

void CommandLine::AddGlobalOptions() {
  app_->require_subcommand(1);
  // The same syntax everywhere: on Windows CLI11 would take /name for an option too, and
  // so mistake an absolute path written with slashes for one.
  app_->allow_windows_style_options(false);
  app_->fallthrough();
  app_->failure_message(OneLineFailure);
  app_->footer("trelkin-host FILE... plays the files, as trelkin-host play FILE... does.\n"
               "Exit codes: 0 done; 1 the plug-in or the system could not do it (a file refused, "
               "an output not writable, a path not valid, a setting not saved); 2 a wrong command line.");
  app_->set_version_flag("--version", std::string(kProgram) + " " + TRELKIN_VERSION);
  app_->add_flag("-q,--quiet", quiet_, "Say nothing but failures: no progress line, no remarks");
  app_->add_flag("-v,--verbose", verbose_, "Also say what was done, such as where a seek landed");
  app_->add_option("--plugin", request_.pluginPath, std::string("The plug-in to load (default: ") + PluginFileName() +
                                                       " beside this program, else the one in its build tree)")
      ->type_name("PATH");
}

void CommandLine::AddInfo() {
  CLI::App* info = app_->add_subcommand("info", "Open each file and show the stream it decodes to (channels, rate, "
                                                 "bits), its duration and title");
  info->add_flag("--json", request_.info.json, "One JSON object per line: path, ok, output (channels, rate, bits), "
                                               "duration_ms, duration_lower_bound, title (null when there is none), "
                                               "or error");
  info->add_option("FILE", request_.info.files, "Module files (- for standard input)")->required()->type_name("");
  settings_[Command::Info].AddTo(info);
  commands_[Command::Info] = info;
}

void CommandLine::AddRender() {
  RenderOptions& render = request_.render;
  CLI::App* command = app_->add_subcommand("render", "Decode a file to raw PCM, WAV or FLAC");
  command->add_option("FILE", render.files, "Module files, playlists (.m3u, .m3u8, .pls) and folders (several files "
                                            "need a folder to go to; - for standard input)")
      ->required()
      ->type_name("");
  outputOption_ = command->add_option("-o,--output", render.output,
                                      "Where to write: a file, a folder (existing, or ending in " +
                                          std::string(kPathSeparators).substr(0, 1) +
                                          ", each output named after its module), or - for standard output (the "
                                          "default)")
      ->type_name("OUT|-");
  command->add_flag("-f,--force", render.force, "Replace output files that exist (without it they are refused)");
  command->add_option("--output-dir", render.outputDir,
                      "The folder for the outputs, each named after its module (WAV unless --format)")
      ->type_name("DIR");
  std::string canFlac;
  const bool flac = AudioOutput::CanWrite(AudioFormat::Flac, &canFlac);
  // The help names only the formats this build writes; a format it can't write is
  // still taken here, to be refused with the reason.
  command->add_option("--format", render.format,
                      flac ? "raw, wav or flac (default: from OUT's extension: .wav, .flac, or .raw, .pcm and none "
                             "for raw; raw for -)"
                           : "raw or wav (default: from OUT's extension: .wav, or .raw, .pcm and none for raw; raw "
                             "for -)")
      ->type_name("FORMAT");
  command->add_option("--seek", renderTexts_.seek, "Start at this position (TIME: see below)")->type_name("TIME");
  command->add_option("--block", renderTexts_.block, "Bytes asked for per Decode call, k: 1024 bytes (default: "
                                                      "GSPlayer's block for the stream's format, 16384 at 44.1 kHz "
                                                      "16-bit stereo, 1024 at 8000 Hz 8-bit mono)")
      ->type_name("BYTES");
  command->add_option("--limit-ms,--limit", renderTexts_.limit, "Stop after this much audio, cut to the frame")
      ->type_name("TIME");
  command->footer(kTimeHelp);
  settings_[Command::Render].AddTo(command);
  commands_[Command::Render] = command;
}

void CommandLine::AddPlay() {
  CLI::App* play = app_->add_subcommand("play", "Play files to the sound card, one after another");
  play->add_option("FILE", request_.play.files, "Module files, playlists (.m3u, .m3u8, .pls) and folders (- for "
                                                "standard input)")->required()->type_name("");
  play->add_option("--seek", playTexts_.seek, "Start each file at this position")->type_name("TIME");
  play->add_option("--limit-ms,--limit", playTexts_.limit, "Play at most this much of each file")->type_name("TIME");
  play->add_flag("--shuffle", request_.play.shuffle, "Play the files in a random order");
  play->add_flag("--repeat-all", request_.play.repeatAll, "Play them all again after the last, until q");
  play->footer(std::string(kTimeHelp) +
               "\nKeys on a terminal: space pauses and goes on, left and right seek 10 s (with Shift, or , and ., 1 s), "
               "n plays the next file, p or b the previous one, h or ? shows the keys, q quits. With --loop a song plays until n or q.");
  settings_[Command::Play].AddTo(play);
  commands_[Command::Play] = play;
}

void CommandLine::AddOthers() {
  CLI::App* tag = app_->add_subcommand("tag", "Show each file's title, read without opening it for playback");
  tag->add_option("FILE", request_.tagFiles, "Module files (- for standard input)")->required()->type_name("");
  settings_[Command::Tag].AddTo(tag);
  CLI::App* check = app_->add_subcommand("check", "Say whether the plug-in claims each path (by its extension "
                                                  "alone): yes or no");
  check->add_option("PATH", request_.checkPaths, "Paths; they need not exist")->required()->type_name("");
  check->footer("Exit code 0 when every path is claimed, 1 when any is not.");
  CLI::App* about = app_->add_subcommand("about", "Show the plug-in's name, capabilities and file types");
  CLI::App* options = app_->add_subcommand("options", std::string("Show the plug-in's settings form ") +
                                                          SettingsFormPlace());
  options->footer("After OK, says where the settings were saved. Exit code 0 after OK or Cancel, 1 when the\n"
                  "settings could not be saved or the form can't be shown.");
  commands_.insert({{Command::Tag, tag}, {Command::Check, check}, {Command::About, about},
                    {Command::Options, options}});
}

bool CommandLine::ReadValues() {
  if (quiet_ && verbose_) {
    Fail("--quiet and --verbose: give one of them");
    return false;
  }
  request_.verbosity = quiet_ ? Verbosity::Quiet : verbose_ ? Verbosity::Verbose : Verbosity::Normal;
  request_.render.verbosity = request_.verbosity;
  request_.play.verbosity = request_.verbosity;
  for (const auto& [command, app] : commands_) {
    if (app->parsed()) request_.command = command;
  }
  const auto settings = settings_.find(request_.command);
  if (settings != settings_.end() && !settings->second.Read()) return false;
  RenderOptions& render = request_.render;
  if (request_.command == Command::Render && render.output.empty()) {
    Fail("--output: the name is empty; give a file, or - for standard output");
    return false;
  }
  if (request_.command == Command::Render && outputOption_->count() > 0 && !render.outputDir.empty()) {
    Fail("-o and --output-dir: give one of them (-o DIR/ names a folder too)");
    return false;
  }
  AudioFormat format = AudioFormat::Raw;
  if (request_.command == Command::Render && !render.format.empty() && !ParseAudioFormat(render.format, &format)) {
    Fail("--format: " + render.format + " is not raw, wav or flac");
    return false;
  }
  if (request_.command == Command::Render) {
    return ReadTimes(renderTexts_.seek, renderTexts_.limit, &render.seekMs, &render.limitMs) &&
           ReadBlock(renderTexts_.block, &render.block);
  }
  if (request_.command == Command::Play) {
    return ReadTimes(playTexts_.seek, playTexts_.limit, &request_.play.seekMs, &request_.play.limitMs);
  }
  return true;
}

}  // namespace trelkin::host
