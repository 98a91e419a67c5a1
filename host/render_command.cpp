#include "render_command.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "amounts.h"
#include "audio_output.h"
#include "decode_loop.h"
#include "exit_code.h"
#include "interrupt.h"
#include "module_path.h"
#include "output_file.h"
#include "playback.h"
#include "session.h"

namespace trelkin::host {
namespace {

// --format was checked by the parser; without it the output's name decides.
AudioFormat ChooseFormat(const RenderOptions& options) {
  AudioFormat format = AudioFormat::Raw;
  if (!options.format.empty() && ParseAudioFormat(options.format, &format)) return format;
  return options.output == "-" ? AudioFormat::Raw : FormatForPath(options.output);
}

// What makes a render pointless or harmful, found before the plug-in is called: the exit
// code, after saying why, or nothing.
std::optional<int> Refusal(const RenderOptions& options, AudioFormat format, const PathArgument& path,
                           const PathArgument& outputPath, const Settings& settings) {
  std::string error;
  if (!AudioOutput::CanWrite(format, &error)) {
    Fail(error);
    return kExitFailed;
  }
  if (options.output == "-" && IsTerminal(Stream::Output)) {
    Fail("refusing to write audio to a terminal: give -o FILE, or pipe the output");
    return kExitFailed;
  }
  if (!HasPluginPath(path)) return kExitFailed;
  if (options.output != "-" && output_file::SameFile(path, outputPath)) {
    Fail(options.output + ": that is the module itself; give another output file");
    return kExitUsage;
  }
  // With looping on, a song that loops back never ends, and a file would grow until the
  // disk is full.
  if (settings.loopedPlayback != 0 && !options.limitMs && output_file::IsRegularFile(outputPath)) {
    Fail("looped playback is on, so the render would never end: give --limit-ms to stop it, --no-loop, or write to a pipe");
    return kExitUsage;
  }
  return std::nullopt;
}

// Where --seek landed, said past the song's end, or with -v wherever it is.
void NoteSeek(const std::string& file, std::int32_t seekMs, std::int32_t reachedMs, const FileInfo& info,
              const RenderOptions& options, const Settings& settings) {
  if (info.durationMs > 0 && seekMs >= info.durationMs) {
    Note(options.verbosity, Verbosity::Normal,
         file + ": the seek to " + MinutesSecondsMs(seekMs) + " is past the song's end (" +
             MinutesSecondsMs(info.durationMs) +
             (settings.loopedPlayback != 0 ? "): what follows is the song played on through its loop"
                                           : "): nothing of it is left to play"));
  } else {
    Note(options.verbosity, Verbosity::Verbose, file + ": the seek reached " + MinutesSecondsMs(reachedMs));
  }
}

// Opens, starts and seeks as asked: where the stream starts, or nothing after saying why.
std::optional<std::int32_t> Begin(Playback& playback, const PathArgument& path, const RenderOptions& options,
                                  const Settings& settings) {
  if (!playback.Open(path)) return std::nullopt;
  if (!IsPlayableLayout(playback.info())) {
    Fail(path.text + ": the plug-in reported a sample format this program can't write");
    return std::nullopt;
  }
  if (!playback.Start()) return std::nullopt;
  if (!options.seekMs) return 0;
  const std::optional<std::int32_t> reached = playback.SeekTo(*options.seekMs);
  if (reached) NoteSeek(path.text, *options.seekMs, *reached, playback.info(), options, settings);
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
// Whatever fails or is interrupted removes what was begun.
int Write(Playback& playback, std::int32_t startMs, AudioFormat format, const PathArgument& outputPath,
          const RenderOptions& options) {
  std::string error;
  std::unique_ptr<AudioOutput> output = AudioOutput::Open(outputPath, format, playback.layout(), &error);
  if (!output) {
    Fail(error);
    return kExitFailed;
  }
  LoopOptions loop;
  loop.startMs = startMs;
  loop.limitMs = options.limitMs;
  loop.blockBytes = options.block;
  loop.verbosity = options.verbosity;
  const LoopEnd end = RunDecodeLoop(playback, *output, loop, nullptr);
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
  return kExitOk;
}

int RenderFile(const PluginDescriptor& slots, const Arguments& arguments, const RenderOptions& options,
               const std::string& file, const Settings& settings) {
  // From here on an interruption removes what was begun, instead of leaving it half done.
  CatchInterrupts();
  const AudioFormat format = ChooseFormat(options);
  const PathArgument path = arguments.Path(file);
  const PathArgument outputPath = arguments.Path(options.output);
  if (const std::optional<int> refused = Refusal(options, format, path, outputPath, settings)) return *refused;
  Session session(slots);
  Playback playback(session);
  const std::optional<std::int32_t> startMs = Begin(playback, path, options, settings);
  if (!startMs) return kExitFailed;
  // Checked only now, with the output opened after it, so that a module the plug-in
  // refuses never costs an existing file.
  if (format == AudioFormat::Wav && output_file::IsRegularFile(outputPath) &&
      !FitsInWav(playback, *startMs, options, settings)) {
    return kExitUsage;
  }
  return Write(playback, *startMs, format, outputPath, options);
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

int RenderToFolder(const PluginDescriptor& slots, const Arguments& arguments, RenderOptions options,
                   const Settings& settings) {
  const std::string folder = options.outputDir.empty() ? options.output : options.outputDir;
  AudioFormat format = AudioFormat::Wav;
  if (!options.format.empty()) ParseAudioFormat(options.format, &format);
  options.format = format == AudioFormat::Flac ? "flac" : format == AudioFormat::Raw ? "raw" : "wav";
  if (!OutputsApart(options.files, folder, format)) return kExitUsage;
  int exitCode = kExitOk;
  for (const std::string& file : options.files) {
    options.output = OutputNameFor(file, folder, format);
    const int code = RenderFile(slots, arguments, options, file, settings);
    if (InterruptSignal() != 0) return InterruptedExit();
    exitCode = std::max(exitCode, code);
  }
  return exitCode;
}

}  // namespace

int RunRender(const PluginDescriptor& slots, const Arguments& arguments, RenderOptions options,
              const Settings& settings) {
  const bool toFolder = !options.outputDir.empty() ||
                        (!options.output.empty() &&
                         std::string(kPathSeparators).find(options.output.back()) != std::string::npos);
  if (toFolder) return RenderToFolder(slots, arguments, std::move(options), settings);
  if (options.files.size() > 1) {
    Fail("several files need a folder to go to: give -o DIR/ or --output-dir DIR");
    return kExitUsage;
  }
  return RenderFile(slots, arguments, options, options.files.front(), settings);
}

}  // namespace trelkin::host
