#include "render_command.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "amounts.h"
#include "audio_output.h"
#include "clip_report.h"
#include "decode_loop.h"
#include "exit_code.h"
#include "input_list.h"
#include "interrupt.h"
#include "module_path.h"
#include "output_file.h"
#include "playback.h"
#include "session.h"
#include "setting_options.h"

namespace trelkin::host {
namespace {

// The format --format names (checked by the parser), else the one the output's name
// implies; nothing, after saying why, for an extension that names no format written here.
std::optional<AudioFormat> ChooseFormat(const RenderOptions& options) {
  AudioFormat format = AudioFormat::Raw;
  if (!options.format.empty() && ParseAudioFormat(options.format, &format)) return format;
  if (options.output == "-") {
    // Redirected to a file named .wav or .flac, standard output is written so, as -o
    // would; any other name (out.1, a log) and pipes and devices stay raw.
    const std::optional<std::string> name = StandardOutputFileName();
    const std::optional<AudioFormat> implied = name ? FormatForPath(*name) : std::nullopt;
    return implied.value_or(AudioFormat::Raw);
  }
  const std::optional<AudioFormat> implied = FormatForPath(options.output);
  if (!implied) {
    Fail(options.output + ": " + ExtensionOf(options.output) +
         " is not a format this program writes: name the output .wav, .flac or .raw (or .pcm), or give --format");
  }
  return implied;
}

// An output file that is there already is the user's: replaced only when asked. Standard
// output and devices are no such file.
bool MayReplace(const PathArgument& outputPath, const RenderOptions& options) {
  if (options.force || options.output == "-" || !IsExistingFile(outputPath)) return true;
  Fail(outputPath.text + " already exists: give --force (-f) to replace it");
  return false;
}

// What makes a render pointless or harmful, found before the plug-in is called: the exit
// code, after saying why, or nothing.
std::optional<int> Refusal(const RenderOptions& options, AudioFormat format, const PathArgument& outputPath,
                           const Settings& settings) {
  std::string error;
  if (!AudioOutput::CanWrite(format, &error)) {
    Fail(error);
    return kExitFailed;
  }
  if (options.output == "-" && IsTerminal(Stream::Output)) {
    Fail("refusing to write audio to a terminal: give -o FILE, or pipe the output");
    return kExitFailed;
  }
  if (!MayReplace(outputPath, options)) return kExitUsage;
  // With looping on, a song that loops back never ends, and a file would grow until the
  // disk is full.
  if (settings.loopedPlayback != 0 && !options.limitMs && output_file::IsRegularFile(outputPath)) {
    Fail("looped playback is on, so the render would never end: give --limit-ms to stop it, --no-loop, or write to a pipe");
    return kExitUsage;
  }
  return std::nullopt;
}

// Opens, starts and seeks as asked: where the stream starts, or nothing after saying why.
// *title: the title GetTag gives, asked for as the player asks, before StartDecode.
std::optional<std::int32_t> Begin(Playback& playback, const PathArgument& path, const RenderOptions& options,
                                  const Settings& settings, std::string* title) {
  if (!playback.Open(path)) return std::nullopt;
  *title = playback.Title().value_or("");
  if (!IsPlayableLayout(playback.info())) {
    Fail(path.text + ": the plug-in reported a sample format this program can't write");
    return std::nullopt;
  }
  if (!playback.Start()) return std::nullopt;
  if (!options.seekMs) return 0;
  const std::optional<std::int32_t> reached = playback.SeekTo(*options.seekMs);
  if (reached) {
    NoteSeek(path.text, *options.seekMs, *reached, playback.info(), settings.loopedPlayback != 0, options.verbosity);
  }
  return reached;
}

// How much audio is known to come: the limit's, else the song's (which ends unless it
// loops). Past what a WAV file can describe it is refused before anything is written; a
// song of unknown length is stopped there as it goes.
bool FitsInWav(const Playback& playback, std::int32_t startMs, const RenderOptions& options,
               const Settings& settings) {
  const PcmLayout layout = playback.layout();
  const std::int32_t durationMs = playback.info().durationMs;
  std::uint64_t bytes = 0;
  if (options.limitMs) {
    bytes = layout.BytesOf(static_cast<std::uint64_t>(*options.limitMs));
  } else if (settings.loopedPlayback == 0 && durationMs > startMs) {
    bytes = layout.BytesOf(static_cast<std::uint64_t>(durationMs - startMs));
  }
  if (bytes <= kMaxWavDataBytes) return true;
  Fail("this render would make " + std::to_string(bytes >> 20) + " MiB of audio, and a WAV file holds at most "
       "4 GiB: write FLAC or raw, or give a shorter --limit-ms");
  return false;
}

// The output opened, the stream decoded into it and the output finished; the exit code.
// Whatever fails or is interrupted removes what was begun. progress: what the progress
// line shows after the times; clips: the run's count of samples at full scale.
int Write(Playback& playback, const std::string& file, std::int32_t startMs, AudioFormat format,
          const PathArgument& outputPath, const RenderOptions& options, const OutputTags& tags,
          const std::string& progress, ClipReport& clips) {
  std::string error;
  std::unique_ptr<AudioOutput> output = AudioOutput::Open(outputPath, format, playback.layout(), tags, &error);
  if (!output) {
    Fail(error);
    return kExitFailed;
  }
  LoopOptions loop;
  loop.startMs = startMs;
  loop.limitMs = options.limitMs;
  loop.blockBytes = options.block;
  loop.verbosity = options.verbosity;
  loop.title = progress;
  SampleCounts counts;
  const LoopEnd end = RunDecodeLoop(playback, *output, loop, nullptr, &counts);
  if (end != LoopEnd::Ended || InterruptSignal() != 0) {
    output->Discard();
    if (InterruptSignal() != 0) return InterruptedExit();
    return output->BrokenPipe() ? kExitBrokenPipe : kExitFailed;
  }
  if (!output->Finish(&error)) {
    Fail(error);
    output->Discard();
    return kExitFailed;
  }
  clips.Add(file, counts.clipped, counts.samples);
  return kExitOk;
}

// progress: what the progress line shows after the times.
int RenderFile(const PluginDescriptor& slots, const Arguments& arguments, const RenderOptions& options,
               const std::string& file, const Settings& settings, ClipReport& clips, const std::string& progress = "") {
  // From here on an interruption removes what was begun, instead of leaving it half done.
  CatchInterrupts();
  const PathArgument path = arguments.Path(file);
  const PathArgument outputPath = arguments.Path(options.output);
  // Before the name's extension is looked at: the module's own is no output format.
  if (options.output != "-" && output_file::SameFile(path, outputPath)) {
    Fail(options.output + ": that is the module itself; give another output file");
    return kExitUsage;
  }
  const std::optional<AudioFormat> chosen = ChooseFormat(options);
  if (!chosen) return kExitUsage;
  const AudioFormat format = *chosen;
  if (const std::optional<int> refused = Refusal(options, format, outputPath, settings)) return *refused;
  Session session(slots);
  Playback playback(session);
  OutputTags tags = {"", SettingsComment(settings)};
  const std::optional<std::int32_t> startMs = Begin(playback, path, options, settings, &tags.title);
  if (!startMs) return kExitFailed;
  // Checked only now, with the output opened after it, so that a module the plug-in
  // refuses never costs an existing file.
  if (format == AudioFormat::Wav && output_file::IsRegularFile(outputPath) &&
      !FitsInWav(playback, *startMs, options, settings)) {
    return kExitUsage;
  }
  return Write(playback, SanitizeUtf8(file), *startMs, format, outputPath, options, tags, progress, clips);
}

// The file's name without its folders.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of(kPathSeparators) + 1); }

// The name an output in a folder gets: the module's, its extension replaced by the
// format's (my.song.xm: my.song.wav).
std::string OutputNameFor(const std::string& module, const std::string& folder, AudioFormat format) {
  std::string name = BaseName(module);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  const char* extension = format == AudioFormat::Flac ? ".flac" : format == AudioFormat::Raw ? ".raw" : ".wav";
  const bool separated = !folder.empty() && std::string(kPathSeparators).find(folder.back()) != std::string::npos;
  return folder + (separated ? "" : "/") + name + extension;
}

// Two modules of one name (a.xm, a.it) would write one file: refused before anything.
bool OutputsApart(const std::vector<std::string>& files, const std::string& folder, AudioFormat format) {
  std::map<std::string, std::string> outputs;
  for (const std::string& file : files) {
    const std::string output = OutputNameFor(file, folder, format);
    const auto [at, added] = outputs.emplace(output, file);
    if (!added && at->second != file) {
      Fail(at->second + " and " + file + " would both be written to " + output + "; render them apart");
      return false;
    }
  }
  return true;
}

// A folder that isn't there is said once, not once per file; so are the outputs that
// exist, before anything is written.
std::optional<int> FolderRefusal(const Arguments& arguments, const RenderOptions& options, const std::string& folder,
                                 AudioFormat format) {
  if (!OutputsApart(options.files, folder, format)) return kExitUsage;
  // Named as a folder, it is made when it isn't there yet.
  if (!output_file::IsFolder(arguments.Path(folder))) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(folder), error);
    if (error || !output_file::IsFolder(arguments.Path(folder))) {
      Fail(folder + ": cannot make the folder to write the outputs to" + (error ? ": " + error.message() : ""));
      return kExitFailed;
    }
  }
  if (options.force) return std::nullopt;
  std::vector<std::string> existing;
  for (const std::string& file : options.files) {
    const std::string output = OutputNameFor(file, folder, format);
    if (IsExistingFile(arguments.Path(output))) existing.push_back(output);
  }
  if (existing.empty()) return std::nullopt;
  Fail(existing.front() + (existing.size() > 1 ? " and " + std::to_string(existing.size() - 1) + " more" : "") +
       " already exist" + (existing.size() > 1 ? "" : "s") + ": give --force (-f) to replace them");
  return kExitUsage;
}

int RenderToFolder(const PluginDescriptor& slots, const Arguments& arguments, RenderOptions options,
                   const Settings& settings, ClipReport& clips) {
  const std::string folder = options.outputDir.empty() ? options.output : options.outputDir;
  AudioFormat format = AudioFormat::Wav;
  if (!options.format.empty()) ParseAudioFormat(options.format, &format);
  options.format = format == AudioFormat::Flac ? "flac" : format == AudioFormat::Raw ? "raw" : "wav";
  if (const std::optional<int> refused = FolderRefusal(arguments, options, folder, format)) return *refused;
  // Each has been checked above, or is replaced as asked.
  options.force = true;
  int exitCode = kExitOk;
  const std::size_t count = options.files.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& file = options.files[i];
    options.output = OutputNameFor(file, folder, format);
    const std::string progress =
        count > 1 ? std::to_string(i + 1) + "/" + std::to_string(count) + "  " + BaseName(file) : "";
    const int code = RenderFile(slots, arguments, options, file, settings, clips, progress);
    if (InterruptSignal() != 0) return InterruptedExit();
    exitCode = std::max(exitCode, code);
  }
  return exitCode;
}

// The files expanded from the inputs: one to the output named, or each to a folder.
int RenderInputs(const PluginDescriptor& slots, const Arguments& arguments, RenderOptions options,
                 const Settings& settings, ClipReport& clips);

}  // namespace

int RunRender(const PluginDescriptor& slots, const Arguments& arguments, RenderOptions options,
              const Settings& settings) {
  bool missing = false;
  if (NamesAFolder(options.files)) {
    const Session session(slots);
    options.files = ExpandInputs(slots, options.files, options.verbosity, &missing);
  } else {
    options.files = ExpandInputs(slots, options.files, options.verbosity, &missing);
  }
  if (options.files.empty()) return kExitFailed;  // said already
  ClipReport clips;
  const Verbosity verbosity = options.verbosity;
  const int exitCode = RenderInputs(slots, arguments, std::move(options), settings, clips);
  // Once, after the last file.
  if (InterruptSignal() == 0) clips.Say(settings.volume, verbosity);
  // Something named was missing, even if all that was found rendered.
  return missing && exitCode == kExitOk ? kExitFailed : exitCode;
}

namespace {

int RenderInputs(const PluginDescriptor& slots, const Arguments& arguments, RenderOptions options,
                 const Settings& settings, ClipReport& clips) {
  // A folder that exists is one, with or without the separator at the end.
  const bool toFolder = !options.outputDir.empty() ||
                        (!options.output.empty() &&
                         std::string(kPathSeparators).find(options.output.back()) != std::string::npos) ||
                        (options.output != "-" && output_file::IsFolder(arguments.Path(options.output)));
  if (toFolder) return RenderToFolder(slots, arguments, std::move(options), settings, clips);
  if (options.files.size() > 1) {
    Fail("several files need a folder to go to: give -o DIR/ or --output-dir DIR");
    return kExitUsage;
  }
  return RenderFile(slots, arguments, options, options.files.front(), settings, clips);
}

}  // namespace

}  // namespace trelkin::host
