// The plug-in driven in orders the player never uses: calls before Init or after Quit,
// twice in a row, out of turn, after a refused file, with seeks outside the song and
// blocks too small for a frame. The plug-in is loaded from its file through the host
// library, exactly as trelkin-host loads it, and each sequence is a table of calls with
// the result each must give (see core/decoder.h). Every mismatch is printed, and the
// program exits with 1 after the last sequence. Run plainly it checks the results; run
// under valgrind or the sanitizers it also proves that none of these orders touches
// freed or uninitialised memory, or leaks.
//
//   call_sequences [--plugin PATH]

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin_host.h"
#include "support/module_writer.h"

namespace trelkin {
namespace {

using testing::ModuleFormat;
using testing::ModuleRecipe;

// The files a step may name.
enum class File {
  Song,       // a 1 s IT module titled "Song"
  Other,      // a 2 s XM module titled "Other"
  Missing,    // a path with no file
  NotModule,  // a line of text named .mod, which the last reader of the chain, MOD's, refuses
};

// The settings store in use from the step on; each is read at the next OpenFile.
enum class Store {
  Defaults,  // no store at all
  Quick,     // no run-through (so no length), mono, 8-bit
};

enum class Call {
  Init,
  Quit,
  OpenFile,
  StartDecode,
  Decode,
  Seek,
  StopDecode,
  CloseFile,
  GetTag,
  GetFileTag,
  UseStore,  // not a slot: switches the settings store
};

// What a result must be. Exactly compares with the step's expect; the others accept a
// range, where the figure is DUMB's business rather than the plug-in's.
enum class Want {
  Exactly,
  NotFailed,  // Seek: any position (not -1); Decode: PCM or the end (not -1)
};

struct Step {
  Call call;
  std::int64_t arg = 0;  // OpenFile, GetFileTag: a File; Seek: ms; Decode: block bytes; UseStore: a Store
  int expect = 0;        // the slot's result; ignored for slots that return nothing
  Want want = Want::Exactly;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr int kBlock = 4096;

Step Open(File f, int result) { return {Call::OpenFile, static_cast<std::int64_t>(f), result}; }
Step FileTag(File f, int result) { return {Call::GetFileTag, static_cast<std::int64_t>(f), result}; }
Step Decode(int result, std::int64_t bytes = kBlock) { return {Call::Decode, bytes, result}; }
Step DecodeAnswers(std::int64_t bytes = kBlock) { return {Call::Decode, bytes, 0, Want::NotFailed}; }
Step Seek(std::int64_t ms, int result) { return {Call::Seek, ms, result}; }
Step SeekAnswers(std::int64_t ms) { return {Call::Seek, ms, 0, Want::NotFailed}; }
Step Use(Store s) { return {Call::UseStore, static_cast<std::int64_t>(s)}; }
const Step kInit{Call::Init};
const Step kQuit{Call::Quit};
const Step kStart{Call::StartDecode, 0, 1};
const Step kStartFails{Call::StartDecode, 0, 0};
const Step kStop{Call::StopDecode};
const Step kClose{Call::CloseFile};
const Step kTag{Call::GetTag, 0, 1};
const Step kNoTag{Call::GetTag, 0, 0};

// Each sequence starts with the plug-in loaded and not initialised (or after Quit), and
// ends with Quit, so that the next one starts the same way.
std::vector<Sequence> Sequences() {
  return {
      {"every call before Init, and Quit without Init",
       {Decode(-1), Seek(0, -1), kStartFails, kStop, kClose, Open(File::Song, 0), FileTag(File::Song, 0),
        kNoTag, kQuit, kInit, Open(File::Song, 1), kQuit}},
      {"Decode, Seek and StartDecode before any OpenFile",
       {kInit, Decode(-1), Decode(-1, 0), Seek(0, -1), Seek(1000, -1), Seek(-1, -1), kStartFails, kStop, kNoTag,
        Open(File::Song, 1), kStart, Decode(0), kQuit}},
      {"OpenFile twice, and over a playing module",
       {kInit, Open(File::Song, 1), Open(File::Song, 1), Decode(-1), kStart, Decode(0), Open(File::Other, 1),
        Decode(-1), kTag, kStart, Decode(0), Seek(1500, 1500), Decode(0), kQuit}},
      {"CloseFile twice, then the calls that need a file",
       {kInit, Open(File::Song, 1), kStart, Decode(0), kClose, kClose, Decode(-1), Seek(500, -1), kStartFails,
        kNoTag, kStop, Open(File::Song, 1), kStart, Decode(0), kQuit}},
      {"StopDecode without StartDecode, and twice",
       {kInit, kStop, Open(File::Song, 1), kStop, kStop, Decode(-1), kStart, Decode(0), kStop, kStop, Decode(-1),
        Seek(500, 500), Decode(0), kClose, kStop, kQuit}},
      {"Quit with a module playing, then every call, then Init again",
       {kInit, Open(File::Song, 1), kStart, Decode(0), kQuit, Decode(-1), Seek(0, -1), kStartFails,
        Open(File::Song, 0), FileTag(File::Song, 0), kNoTag, kStop, kClose, kQuit, kInit, Open(File::Song, 1),
        kTag, kStart, Decode(0), FileTag(File::Other, 1), kQuit}},
      {"Init twice without Quit",
       {kInit, Open(File::Song, 1), kStart, kInit, Decode(0), kInit, Open(File::Other, 1), kStart, Decode(0), kQuit}},
      {"Decode after CloseFile",
       {kInit, Open(File::Song, 1), kStart, Decode(0), kClose, Decode(-1), Decode(-1, 0), Decode(-1, 3), kQuit}},
      {"a missing file refused, then StartDecode, Decode and Seek",
       {kInit, Open(File::Missing, 0), kStartFails, Decode(-1), Seek(0, -1), Seek(1000, -1), kNoTag,
        FileTag(File::Missing, 0), kStop, kClose, kQuit}},
      {"a file that is no module refused, then StartDecode, Decode and Seek",
       {kInit, Open(File::NotModule, 0), kStartFails, Decode(-1), Seek(0, -1), kNoTag, FileTag(File::NotModule, 0),
        kClose, kQuit}},
      {"a refused file over a playing module closes it",
       {kInit, Open(File::Song, 1), kStart, Decode(0), Open(File::NotModule, 0), Decode(-1), kStartFails,
        Seek(0, -1), kNoTag, Open(File::Missing, 0), Open(File::Other, 1), kStart, Decode(0), kQuit}},
      {"GetFileTag while a file is open and playing",
       {kInit, Open(File::Song, 1), kStart, Decode(0), FileTag(File::Other, 1), FileTag(File::NotModule, 0),
        FileTag(File::Missing, 0), FileTag(File::Song, 1), Decode(0), kTag, Seek(500, 500), Decode(0), kClose,
        FileTag(File::Other, 1), kNoTag, kQuit}},
      {"Seek far outside the song",
       {kInit, Open(File::Song, 1), SeekAnswers(kInt32Max), DecodeAnswers(), Seek(-1, 0), Decode(0),
        Seek(kInt32Min, 0), Decode(0), SeekAnswers(5000), DecodeAnswers(), kStart, Decode(0), kQuit}},
      {"Seek outside the song without a run-through",
       {kInit, Use(Store::Quick), Open(File::Song, 1), Seek(-1, 0), Decode(0), Seek(kInt32Min, 0), Decode(0),
        SeekAnswers(5000), DecodeAnswers(), Seek(500, 500), Decode(0), Use(Store::Defaults), kQuit}},
      {"Decode with a block under one frame, and empty",
       {kInit, Open(File::Song, 1), kStart, Decode(1, 3), Decode(1, 1), Decode(1, 0), Decode(0, 4), Decode(0),
        Decode(0, 4098), kQuit}},
      {"Decode with blocks of one 8-bit mono frame and under",
       {kInit, Use(Store::Quick), Open(File::Song, 1), kStart, Decode(0, 1), Decode(1, 0), Decode(0, 3), Decode(0),
        Use(Store::Defaults), kQuit}},
  };
}

const char* CallName(Call call) {
  switch (call) {
    case Call::Init: return "Init";
    case Call::Quit: return "Quit";
    case Call::OpenFile: return "OpenFile";
    case Call::StartDecode: return "StartDecode";
    case Call::Decode: return "Decode";
    case Call::Seek: return "Seek";
    case Call::StopDecode: return "StopDecode";
    case Call::CloseFile: return "CloseFile";
    case Call::GetTag: return "GetTag";
    case Call::GetFileTag: return "GetFileTag";
    case Call::UseStore: return "(settings store)";
  }
  return "?";
}

std::basic_string<Utf16Char> ToUtf16(const std::string& ascii) {
  return std::basic_string<Utf16Char>(ascii.begin(), ascii.end());
}

std::string FromUtf16(const Utf16Char* text) {
  std::string out;
  for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// The fixtures, and what the plug-in must report of each.
struct Fixture {
  std::basic_string<Utf16Char> path;
  std::string title;      // empty: refused
  std::int32_t lengthMs;  // with the run-through
};

class Runner {
 public:
  Runner(const PluginDescriptor& slots, std::vector<Fixture> files, std::vector<std::string> stores)
      : slots_(slots), files_(std::move(files)), stores_(std::move(stores)) {}

  // Runs one sequence; false, with every mismatch printed, when a result was wrong.
  bool Run(const Sequence& sequence) {
    sequenceName_ = sequence.name;
    ok_ = true;
    store_ = Store::Defaults;
    UseStore(store_);
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) Do(i, sequence.steps[i]);
    std::printf("%s: %s\n", ok_ ? "ok  " : "FAIL", sequence.name);
    return ok_;
  }

 private:
  void UseStore(Store store) {
    store_ = store;
    setenv("TRELKIN_CONFIG", stores_[static_cast<std::size_t>(store)].c_str(), 1);
  }

  void Mismatch(std::size_t index, const Step& step, const std::string& what) {
    ok_ = false;
    std::fprintf(stderr, "call_sequences: \"%s\", step %zu, %s(%lld): %s\n", sequenceName_, index + 1,
                 CallName(step.call), static_cast<long long>(step.arg), what.c_str());
  }

  void CheckResult(std::size_t index, const Step& step, int result) {
    const bool good = step.want == Want::Exactly ? result == step.expect : result != -1;
    if (good) return;
    Mismatch(index, step,
             "returned " + std::to_string(result) + ", expected " +
                 (step.want == Want::Exactly ? std::to_string(step.expect) : std::string("anything but -1")));
  }

  void Do(std::size_t index, const Step& step) {
    switch (step.call) {
      case Call::Init: slots_.Init(); return;
      case Call::Quit: slots_.Quit(); return;
      case Call::StopDecode: slots_.StopDecode(); return;
      case Call::CloseFile: slots_.CloseFile(); return;
      case Call::UseStore: UseStore(static_cast<Store>(step.arg)); return;
      case Call::StartDecode: CheckResult(index, step, slots_.StartDecode()); return;
      case Call::Seek: CheckResult(index, step, slots_.Seek(static_cast<std::int32_t>(step.arg))); return;
      case Call::OpenFile: return DoOpen(index, step);
      case Call::Decode: return DoDecode(index, step);
      case Call::GetTag: return DoTag(index, step, nullptr);
      case Call::GetFileTag: return DoTag(index, step, &files_[static_cast<std::size_t>(step.arg)]);
    }
  }

  void DoOpen(std::size_t index, const Step& step) {
    const Fixture& file = files_[static_cast<std::size_t>(step.arg)];
    FileInfo info;
    std::memset(&info, 0xA5, sizeof info);
    const FileInfo untouched = info;
    const int result = slots_.OpenFile(file.path.c_str(), &info);
    CheckResult(index, step, result);
    if (result != 1) {
      if (std::memcmp(&info, &untouched, sizeof info) != 0) Mismatch(index, step, "a refusal wrote the info");
      open_ = nullptr;
      return;
    }
    open_ = &file;
    const bool quick = store_ == Store::Quick;
    const FileInfo want{quick ? 1 : 2, 44100, quick ? 8 : 16, 1, quick ? 0 : file.lengthMs};
    if (std::memcmp(&info, &want, sizeof info) != 0) {
      Mismatch(index, step,
               "info " + std::to_string(info.channels) + " channels, " + std::to_string(info.sampleRate) + " Hz, " +
                   std::to_string(info.bits) + " bits, " + std::to_string(info.durationMs) + " ms; expected " +
                   std::to_string(want.channels) + ", " + std::to_string(want.sampleRate) + ", " +
                   std::to_string(want.bits) + ", " + std::to_string(want.durationMs));
    }
  }

  void DoDecode(std::size_t index, const Step& step) {
    // The buffer is exactly the size asked for, so that any write beyond it is caught.
    const auto bytes = static_cast<std::uint32_t>(step.arg);
    std::unique_ptr<unsigned char[]> pcm(new unsigned char[bytes > 0 ? bytes : 1]);
    constexpr std::uint32_t kUnset = 0xDEADBEEF;
    WaveBlock block{pcm.get(), bytes, kUnset};
    const int result = slots_.Decode(&block);
    CheckResult(index, step, result);
    const std::uint32_t frameBytes = store_ == Store::Quick ? 1 : 4;
    if (result == 0) {
      if (block.recorded == 0 || block.recorded > bytes || block.recorded % frameBytes != 0) {
        Mismatch(index, step, "PCM reported, but " + std::to_string(block.recorded) + " bytes recorded");
      }
    } else if (block.recorded != kUnset) {
      Mismatch(index, step, "no PCM, yet the recorded count was written");
    }
  }

  void DoTag(std::size_t index, const Step& step, const Fixture* file) {
    TagRecord tag;
    std::memset(&tag, 0, sizeof tag);
    const int result = file ? slots_.GetFileTag(file->path.c_str(), &tag) : slots_.GetTag(&tag);
    CheckResult(index, step, result);
    const Fixture* titled = file ? file : open_;
    if (result == 1 && titled && FromUtf16(tag.text[0]) != titled->title) {
      Mismatch(index, step, "title \"" + FromUtf16(tag.text[0]) + "\", expected \"" + titled->title + "\"");
    }
  }

  const PluginDescriptor& slots_;
  std::vector<Fixture> files_;
  std::vector<std::string> stores_;
  const char* sequenceName_ = "";
  bool ok_ = true;
  Store store_ = Store::Defaults;
  const Fixture* open_ = nullptr;  // the module GetTag must describe
};

int Main(int argc, char** argv) {
  std::string pluginPath = host::DefaultPluginPath();
  if (argc == 3 && std::strcmp(argv[1], "--plugin") == 0) {
    pluginPath = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: call_sequences [--plugin PATH]\n");
    return 2;
  }

  std::string tmpl = (std::filesystem::temp_directory_path() / "trelkin-call-sequences-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("call_sequences: mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;

  ModuleRecipe song = OneSecond(ModuleFormat::It);  // 16 rows at speed 4, tempo 160: exactly 1 s
  song.title = "Song";
  ModuleRecipe other = song;
  other.format = ModuleFormat::Xm;
  other.title = "Other";
  other.orders = 2;
  const std::string songPath = dir + "/song.it", otherPath = dir + "/other.xm", textPath = dir + "/notes.mod";
  const std::string quickStore = dir + "/quick-settings";
  bool written = testing::WriteModuleFile(songPath, song) && testing::WriteModuleFile(otherPath, other);
  if (std::FILE* f = std::fopen(textPath.c_str(), "wb")) {
    written = std::fputs("just some text, not a module\n", f) >= 0 && written;
    written = std::fclose(f) == 0 && written;
  } else {
    written = false;
  }
  if (std::FILE* f = std::fopen(quickStore.c_str(), "wb")) {
    written = std::fputs("InitialRunthrough=0\nMono=1\n8Bit=1\n", f) >= 0 && written;
    written = std::fclose(f) == 0 && written;
  } else {
    written = false;
  }
  std::vector<Fixture> files{
      {ToUtf16(songPath), "Song", 1000},
      {ToUtf16(otherPath), "Other", 2000},
      {ToUtf16(dir + "/missing.it"), "", 0},
      {ToUtf16(textPath), "", 0},
  };
  // Defaults: a store that doesn't exist, so that the user's own settings never count.
  std::vector<std::string> stores{dir + "/no-settings", quickStore};

  int status = 1;
  std::string error;
  std::unique_ptr<host::PluginHost> plugin = written ? host::PluginHost::Load(pluginPath, &error) : nullptr;
  if (!written) {
    std::fprintf(stderr, "call_sequences: cannot write the fixtures in %s\n", dir.c_str());
  } else if (!plugin) {
    std::fprintf(stderr, "call_sequences: %s\n", error.c_str());
  } else {
    Runner runner(plugin->slots(), std::move(files), std::move(stores));
    int failed = 0;
    const std::vector<Sequence> sequences = Sequences();
    for (const Sequence& s : sequences) failed += runner.Run(s) ? 0 : 1;
    if (failed) std::fprintf(stderr, "call_sequences: %d of %zu sequences failed\n", failed, sequences.size());
    status = failed ? 1 : 0;
  }
  plugin.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}

}  // namespace
}  // namespace trelkin

int main(int argc, char** argv) { return trelkin::Main(argc, argv); }
