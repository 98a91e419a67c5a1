// Every allocation of a player's session, failed in turn. For each fixture the session
// (Init, GetFileTag, OpenFile, StartDecode, two seconds of Decode, Seek, half a second
// more, StopDecode, CloseFile, Quit) is run once clean and its allocations counted; then,
// for each N, it runs again in a child process in which allocation N fails. Each such
// run must end in one of two ways:
//   - a slot gives its failure result (the session stops there, and closes as a player
//     would), or
//   - every slot succeeds and gives exactly what the clean run gave: the title, the file's
//     details, every byte of PCM and the seek's position.
// Anything else is a fault, counted by kind: a failure that leaves errno other than ENOMEM
// (trelkin-host would then blame the file), a crash or a termination (an exception out
// of a slot), a success with an empty stream, and a success with other results.
//
//   allocation_sweep [--plugin PATH]
//
// Exits 1 when any run was at fault. Native builds only: the sanitizers bring their own
// allocator, and the sweep needs the C library's.

#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "plugin_host.h"
#include "plugin_location.h"
#include "support/module_writer.h"

namespace trelkin {
namespace {

using testing::ModuleFormat;
using testing::ModuleRecipe;

// Three seconds of song, so that the two and a half that the session plays are there.
ModuleRecipe ThreeSeconds(ModuleFormat format) {
  ModuleRecipe recipe = testing::OneSecond(format);
  recipe.title = "Sweep";
  recipe.orders = 3;
  return recipe;
}

struct Fixture {
  const char* name;
  ModuleRecipe recipe;
};

std::vector<Fixture> Fixtures() {
  ModuleRecipe instruments = ThreeSeconds(ModuleFormat::It);
  instruments.itEnvelopeNodes = 3;
  ModuleRecipe packed = ThreeSeconds(ModuleFormat::It);
  packed.fault = testing::Fault::ItPackedWidthZero;
  ModuleRecipe packed16 = ThreeSeconds(ModuleFormat::It);
  packed16.fault = testing::Fault::ItPacked16WidthTooWide;
  // Files cut short go their own ways through the readers.
  ModuleRecipe packedCut = ThreeSeconds(ModuleFormat::It);
  packedCut.fault = testing::Fault::ItPackedCutShort;
  ModuleRecipe xmCut = ThreeSeconds(ModuleFormat::Xm);
  xmCut.fault = testing::Fault::CutInSampleData;
  ModuleRecipe s3mCut = ThreeSeconds(ModuleFormat::S3m);
  s3mCut.fault = testing::Fault::CutInPatternData;
  return {{"it", ThreeSeconds(ModuleFormat::It)}, {"it-instruments", instruments}, {"it-packed", packed},
          {"it-packed-16", packed16},              {"xm", ThreeSeconds(ModuleFormat::Xm)},
          {"s3m", ThreeSeconds(ModuleFormat::S3m)}, {"mod", ThreeSeconds(ModuleFormat::Mod)},
          {"it-packed-cut", packedCut},            {"xm-cut", xmCut},
          {"s3m-cut", s3mCut}};
}

constexpr std::uint32_t kBlockBytes = 4096;
constexpr int kFirstMs = 2000;
constexpr int kSeekMs = 500;
constexpr int kAfterSeekMs = 500;

// What a session gave. Filled without allocating: it lives through the failing runs.
struct Outcome {
  bool failed = false;  // some slot gave its failure result
  const char* failedAt = "";
  bool errnoSaysMemory = false;  // and left errno at ENOMEM, which tells the host why
  int tag = 0;
  Utf16Char title[kTagTextUnits] = {};
  FileInfo info = {};
  std::uint64_t pcm = 1469598103934665603ULL;  // FNV-1a over every byte decoded
  std::uint64_t bytes = 0;
  int seekMs = 0;

  bool SameAs(const Outcome& o) const {
    return tag == o.tag && std::memcmp(title, o.title, sizeof title) == 0 &&
           std::memcmp(&info, &o.info, sizeof info) == 0 && pcm == o.pcm && bytes == o.bytes && seekMs == o.seekMs;
  }
};

class Session {
 public:
  Session(const PluginDescriptor& slots, const Utf16Char* path) : slots_(slots), path_(path) {}

  // The player's calls; the outcome is kept in outcome().
  void Run() {
    slots_.Init();
    initAllocations_ = testing::Counted();
    Play();
    slots_.StopDecode();
    slots_.CloseFile();
    slots_.Quit();
  }
  const Outcome& outcome() const { return out_; }
  // The allocations that Init made, which has no result to fail with.
  long long initAllocations() const { return initAllocations_; }

 private:
  // Called right after the failing slot, while errno is as the slot left it.
  void Fail(const char* where) {
    out_.failed = true;
    out_.failedAt = where;
    out_.errnoSaysMemory = errno == ENOMEM;
  }

  // Decodes until ms of PCM have come or the stream ends; false on a failure result.
  bool DecodeFor(int ms) {
    const std::uint64_t want = static_cast<std::uint64_t>(out_.info.sampleRate) * ms / 1000 *
                               static_cast<std::uint64_t>(out_.info.channels * out_.info.bits / 8);
    for (std::uint64_t got = 0; got < want;) {
      WaveBlock block{buffer_, kBlockBytes, 0};
      errno = 0;
      const int result = slots_.Decode(&block);
      if (result == kDecodeEnd) return true;
      if (result != kDecodePcm) {
        Fail("Decode");
        return false;
      }
      for (std::uint32_t i = 0; i < block.recorded; ++i) {
        out_.pcm = (out_.pcm ^ buffer_[i]) * 1099511628211ULL;
      }
      out_.bytes += block.recorded;
      got += block.recorded;
    }
    return true;
  }

  void Play() {
    TagRecord tag{};
    errno = 0;
    out_.tag = slots_.GetFileTag(path_, &tag);
    if (out_.tag != kSlotSucceeded) return Fail("GetFileTag");
    std::memcpy(out_.title, tag.text[0], sizeof out_.title);
    errno = 0;
    if (slots_.OpenFile(path_, &out_.info) != kSlotSucceeded) return Fail("OpenFile");
    errno = 0;
    if (slots_.StartDecode() != kSlotSucceeded) return Fail("StartDecode");
    if (!DecodeFor(kFirstMs)) return;
    errno = 0;
    out_.seekMs = slots_.Seek(kSeekMs);
    if (out_.seekMs == kSeekFailed) return Fail("Seek");
    DecodeFor(kAfterSeekMs);
  }

  const PluginDescriptor& slots_;
  const Utf16Char* path_;
  Outcome out_;
  long long initAllocations_ = 0;
  unsigned char buffer_[kBlockBytes];
};

enum class Verdict { Clean, Refused, RefusedUnsaid, Crashed, EmptySuccess, OtherSuccess, kCount };
constexpr const char* kVerdictNames[] = {"clean", "failure result", "failure result without ENOMEM",
                                         "crash or termination", "empty success", "other success"};

// The child's exit codes, one per verdict that it can give itself. Init has no result:
// when its allocation fails, every later slot fails, and none can say why.
Verdict Judge(const Outcome& got, const Outcome& clean, bool failedInInit) {
  if (got.failed) return got.errnoSaysMemory || failedInInit ? Verdict::Refused : Verdict::RefusedUnsaid;
  if (got.SameAs(clean)) return Verdict::Clean;
  if (got.bytes == 0 || got.info.durationMs == 0) return Verdict::EmptySuccess;
  return Verdict::OtherSuccess;
}

Verdict RunFailing(const PluginDescriptor& slots, const Utf16Char* path, long long n, const Outcome& clean,
                   long long initAllocations) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    Session session(slots, path);
    testing::StartCounting(n);
    session.Run();
    testing::StopCounting();
    _exit(static_cast<int>(Judge(session.outcome(), clean, n <= initAllocations)));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return Verdict::Crashed;
  if (!WIFEXITED(status)) return Verdict::Crashed;
  const int code = WEXITSTATUS(status);
  return code < static_cast<int>(Verdict::kCount) ? static_cast<Verdict>(code) : Verdict::Crashed;
}

std::basic_string<Utf16Char> Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

using Counts = long long[static_cast<int>(Verdict::kCount)];

// " N clean, N failure result, ..." to the end of the line.
void PrintCounts(const Counts& counts) {
  for (int v = 0; v < static_cast<int>(Verdict::kCount); ++v) {
    std::printf(" %lld %s%s", counts[v], kVerdictNames[v], v + 1 < static_cast<int>(Verdict::kCount) ? "," : "\n");
  }
}

int Main(int argc, char** argv) {
  std::string plugin = host::DefaultPluginPath();
  if (argc == 3 && std::strcmp(argv[1], "--plugin") == 0) plugin = argv[2];
  std::string error;
  const std::unique_ptr<host::PluginHost> host = host::PluginHost::Load(plugin, &error);
  if (!host) {
    std::fprintf(stderr, "allocation_sweep: %s\n", error.c_str());
    return 1;
  }

  char dir[] = "/tmp/trelkin-sweep-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("allocation_sweep: mkdtemp");
    return 1;
  }
  // A store with every value: reading it is part of each open.
  const std::string store = std::string(dir) + "/settings";
  if (std::FILE* f = std::fopen(store.c_str(), "w")) {
    std::fputs("SampleRate=44100\nItMaxToMix=128\nVolume=100\nResamplingQuality=2\nMono=0\n8Bit=0\n"
               "LoopedPlayback=0\nInitialRunthrough=1\n", f);
    std::fclose(f);
  }
  setenv("TRELKIN_CONFIG", store.c_str(), 1);

  bool faulty = false;
  Counts total = {};
  for (const Fixture& fixture : Fixtures()) {
    const std::string file = std::string(dir) + "/" + fixture.name + testing::Extension(fixture.recipe.format);
    if (!testing::WriteModuleFile(file, fixture.recipe)) {
      std::fprintf(stderr, "allocation_sweep: can't write %s\n", file.c_str());
      faulty = true;
      break;
    }
    const std::basic_string<Utf16Char> path = Widen(file);

    // Twice: the first run also sets up what the process keeps (the C library's own
    // buffers), which every child then inherits.
    Outcome clean;
    long long allocations = 0;
    long long initAllocations = 0;
    for (int i = 0; i < 2; ++i) {
      Session session(host->slots(), path.c_str());
      testing::StartCounting(0);
      session.Run();
      allocations = testing::StopCounting();
      clean = session.outcome();
      initAllocations = session.initAllocations();
    }
    if (clean.failed || clean.bytes == 0) {
      std::fprintf(stderr, "allocation_sweep: %s: the clean run failed at %s\n", fixture.name, clean.failedAt);
      faulty = true;
      unlink(file.c_str());
      continue;
    }

    Counts counts = {};
    for (long long n = 1; n <= allocations; ++n) {
      const Verdict v = RunFailing(host->slots(), path.c_str(), n, clean, initAllocations);
      ++counts[static_cast<int>(v)];
      if (v != Verdict::Clean && v != Verdict::Refused) {
        std::fprintf(stderr, "allocation_sweep: %s: allocation %lld of %lld failed: %s\n", fixture.name, n,
                     allocations, kVerdictNames[static_cast<int>(v)]);
        faulty = true;
      }
    }
    unlink(file.c_str());
    std::printf("%-15s %5lld allocations:", fixture.name, allocations);
    PrintCounts(counts);
    for (int v = 0; v < static_cast<int>(Verdict::kCount); ++v) total[v] += counts[v];
  }
  std::printf("all fixtures:");
  PrintCounts(total);
  unlink(store.c_str());
  rmdir(dir);
  return faulty ? 1 : 0;
}

}  // namespace
}  // namespace trelkin

int main(int argc, char** argv) { return trelkin::Main(argc, argv); }
