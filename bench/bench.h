#pragma once
// What the benchmark's sections share: its options, the modules it plays, the settings
// store of its own, the operations it times on each side, and the Bench that runs the
// sections, each defined in a file of its own (section_*.cpp).

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bare_dumb.h"
#include "children.h"
#include "measure.h"
#include "playback_settings.h"
#include "plugin_driver.h"
#include "plugin_host.h"

namespace trelkin::bench {

inline constexpr const char* kProgram = "trelkin-bench";
// One timed sample of a short operation (an open, a tag, a seek) is a batch of calls
// lasting about this long, so that the clock's granularity doesn't matter.
inline constexpr double kBatchSeconds = 0.01;
inline constexpr int kSeekPercents[] = {10, 50, 90};

struct Options {
  int reps = 5;
  bool details = false;
  std::string plugin;
  std::string upstream;
  std::vector<std::string> sections{"decode", "upstream", "open", "seek", "memory"};
  // The upstream section's settings (keys of kPlaybackSettings), in the table's order.
  std::vector<std::string> settings;
  std::vector<std::string> paths;
};

// Whether the options ask for the section.
bool Wants(const Options& o, const char* section);
// The file name of a path.
std::string BaseName(const std::string& path);
// The processor's model and the count of its cores.
std::string CpuModel();

// The plug-in's settings, in a store of the benchmark's own: the user's are never read.
class PrivateStore {
 public:
  PrivateStore() = default;
  ~PrivateStore() {
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  PrivateStore(const PrivateStore&) = delete;
  PrivateStore& operator=(const PrivateStore&) = delete;

  bool Create() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trelkin-bench.XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    dir_ = pattern;
    path_ = dir_ + "/settings";
    return setenv("TRELKIN_CONFIG", path_.c_str(), 1) == 0 && Write(true);
  }

  const std::string& dir() const { return dir_; }

  // The plug-in's defaults, with the run-through on or off.
  bool Write(bool runthrough) { return Write(runthrough, kPlaybackSettings[0]); }

  // A playback setting, read by the next OpenFile of any plug-in in this process.
  bool Write(bool runthrough, const PlaybackSetting& s) {
    std::FILE* f = std::fopen(path_.c_str(), "w");
    if (!f) return false;
    const Settings values = SettingsFor(s, runthrough);
    for (const SettingInfo& info : kSettingTable) std::fprintf(f, "%s=%d\n", info.name, values.*info.field);
    return std::fclose(f) == 0;
  }

 private:
  std::string dir_;
  std::string path_;
};

struct Module {
  std::string path;
  std::string name;
  U16String wide;
  BareLoader loader;
  long lengthUnits = 0;  // from the run-through
  long frames = 0;       // one play-through, stopping at the first loop
  bool samePcm = false;
  double audioSeconds() const { return static_cast<double>(frames) / kRate; }
  std::int32_t lengthMs() const { return static_cast<std::int32_t>(static_cast<double>(lengthUnits) * 1000.0 / 65536.0); }
};

// 64-bit FNV-1a over the PCM, to show both sides render the same bytes.
struct Hash {
  std::uint64_t value = 14695981039346656037ull;
  void operator()(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) value = (value ^ p[i]) * 1099511628211ull;
  }
};

inline std::string Ms(double seconds) { return Format("%.1f", seconds * 1e3); }
inline std::string Us(double seconds) { return Format("%.1f", seconds * 1e6); }
inline std::string Ratio(double r) { return r > 0 ? Format("%.3f", r) : std::string("-"); }
inline std::string Speed(double x) { return x > 0 ? Format("%.0f", x) : std::string("-"); }

// The operations timed in the open and tag sections and counted by the counting child,
// on either side: "play" (the whole song), "open" (OpenFile then CloseFile, with whatever
// run-through the store says; bare: the loader that runthrough names) or "tag"
// (GetFileTag).
enum class Op { Play, Open, Tag, Seek };

inline bool PluginOp(PluginDriver& driver, Op op, const Utf16Char* path) {
  if (op == Op::Play) return driver.PlayThrough(path, [](const void*, std::size_t) {}) >= 0;
  if (op == Op::Tag) {
    TagRecord tag;
    driver.slots().GetFileTag(path, &tag);
    return true;
  }
  FileInfo info{};
  const bool ok = driver.slots().OpenFile(path, &info) == 1;
  driver.slots().CloseFile();
  return ok;
}

inline bool BareOp(const DumbApi& api, const BareLoader& loader, Op op, bool runthrough, const char* path,
            void* buffer) {
  if (op == Op::Play) {
    return BarePlayThrough(api, loader, path, buffer, [](const void*, std::size_t) {}) >= 0;
  }
  BareModule module(api);
  if (!module.Load(loader, path, op == Op::Open && runthrough)) return false;
  if (op == Op::Tag) {
    const char* volatile title = module.Title();
    (void)title;
  }
  return true;
}

// A seek once decoding has started: the plug-in's Seek, against a new renderer at the
// same position and the position it reached, which Seek reports.
inline bool PluginSeek(const PluginDescriptor& slots, std::int32_t ms) { return slots.Seek(ms) >= 0; }

inline bool BareSeek(BareModule& module, std::int32_t ms) {
  if (!module.Start(MsToUnits(ms))) return false;
  const volatile long position = module.PositionUnits();
  (void)position;
  return true;
}

// The same operations, but where callgrind counts (see bench.cpp).
bool CountedPluginOp(PluginDriver& driver, Op op, const Utf16Char* path);
bool CountedBareOp(const DumbApi& api, const BareLoader& loader, Op op, bool runthrough, const char* path,
                   void* buffer);
bool CountedPluginSeek(const PluginDescriptor& slots, std::int32_t ms);
bool CountedBareSeek(BareModule& module, std::int32_t ms);

class Bench {
 public:
  Bench(const Options& options, const PluginDescriptor& slots, const BareDumb& bare, PrivateStore& store)
      : options_(options), plugin_(slots), bare_(bare), api_(bare.api()), store_(store) {}

  // Finds each module's loader and length, and plays it once through each side
  // (untimed) to check that both render the same PCM: the parameters are the same.
  bool Prepare(const std::vector<std::string>& files) {
    std::size_t index = 0;
    for (const std::string& path : files) {
      Module m;
      m.path = path;
      m.name = BaseName(path);
      Progress("checking that both sides render the same", ++index, files.size(), m.name);
      m.wide = ToUtf16(path);
      if (m.wide.empty() || !bare_.FindLoader(path.c_str(), &m.loader)) {
        std::fprintf(stderr, "%s: %s: DUMB takes no such module; skipped\n", kProgram, path.c_str());
        continue;
      }
      {
        BareModule probe(api_);
        if (probe.Load(m.loader, path.c_str(), true)) m.lengthUnits = probe.LengthUnits();
      }
      Hash viaPlugin;
      Hash viaBare;
      const long a = plugin_.PlayThrough(m.wide.c_str(), viaPlugin);
      const long b = BarePlayThrough(api_, m.loader, path.c_str(), bareBuffer_, viaBare);
      if (a < 0 || b < 0) {
        std::fprintf(stderr, "%s: %s: could not be played; skipped\n", kProgram, path.c_str());
        continue;
      }
      m.frames = b;
      m.samePcm = a == b && viaPlugin.value == viaBare.value;
      if (!m.samePcm) {
        std::fprintf(stderr, "%s: %s: the plug-in's PCM differs from bare DUMB's\n", kProgram,
                     path.c_str());
      }
      modules_.push_back(std::move(m));
    }
    return !modules_.empty();
  }

  // False when some module's PCM through the plug-in differs from bare DUMB's: then the
  // two sides were not given the same work, and the figures compare nothing.
  bool SamePcm() const {
    return std::all_of(modules_.begin(), modules_.end(), [](const Module& m) { return m.samePcm; });
  }

  void Header() const {
    std::printf("Machine: %s. Modules: %zu. Each figure is the median of %d runs per side, the "
                "two sides alternated (ABBA) in one process; CPU time is user + system.\n"
                "Settings: %d Hz, 16-bit stereo, cubic resampling, at most %d voices, no looping.\n\n",
                CpuModel().c_str(), modules_.size(), options_.reps, kRate, kMaxToMix);
  }

  void Decode();

  // Our plug-in against the same plug-in built on unmodified DUMB 0.9.3 (trelkin-upstream),
  // both driven the same way through their descriptors: DUMB is the only difference.
  void Upstream(const PluginDescriptor* upstreamSlots, const std::string& upstreamPath);

  bool UpstreamDiffers() const { return upstreamDiffers_; }

  void Opens();

  void Seeks();

  void Memory();

  void Instructions();

  void Players();

 private:
  // The shortest song of each format keeps callgrind's fifty-fold slowdown bearable.
  std::vector<const Module*> ShortestOfEachFormat() const {
    std::vector<const Module*> picked;
    for (const Module& m : modules_) {
      auto same = std::find_if(picked.begin(), picked.end(), [&](const Module* p) {
        return std::strcmp(p->loader.format, m.loader.format) == 0;
      });
      if (same == picked.end()) {
        picked.push_back(&m);
      } else if (m.frames < (*same)->frames) {
        *same = &m;
      }
    }
    return picked;
  }

  static void Section(const char* title, const char* what) {
    std::printf("### %s\n\n%s\n\n", title, what);
    std::fflush(stdout);
  }

  // On a terminal only: a script or CI sees nothing but failures.
  void Progress(const char* what, std::size_t index, const Module& m) const {
    Progress(what, index, modules_.size(), m.name);
  }
  void Progress(const char* what, std::size_t index, std::size_t count, const std::string& name) const {
    if (!progress_) return;
    std::fprintf(stderr, "\r\033[K%s: %zu/%zu %s", what, index, count, name.c_str());
    if (index == count) std::fputs("\r\033[K", stderr);
  }

  std::string PluginPath() const {
    return options_.plugin.empty() ? host::DefaultPluginPath() : options_.plugin;
  }

  // Per-call CPU seconds of two short operations: each call is timed once (which also
  // warms both up), then batches of as many calls as fill kBatchSeconds are alternated.
  template <class A, class B>
  bool Batched(A&& a, B&& b, double* perA, double* perB) {
    const double oneA = TimeOnce(a);
    const double oneB = TimeOnce(b);
    if (oneA < 0 || oneB < 0) return false;
    const int n = BatchSize(oneA, oneB, kBatchSeconds);
    auto batch = [n](auto& op) {
      return [n, &op] {
        bool ok = true;
        for (int i = 0; i < n; ++i) ok = op() && ok;
        return ok;
      };
    };
    std::vector<double> ta, tb;
    if (!Alternate(options_.reps, batch(a), batch(b), &ta, &tb)) return false;
    *perA = Median(ta) / n;
    *perB = Median(tb) / n;
    return true;
  }

  // The instructions of one counted call in a child under callgrind; 0 when it failed.
  long long CountInstructions(const std::string& valgrind, const std::vector<std::string>& args) const {
    const std::string out = store_.dir() + "/callgrind.out";
    std::vector<std::string> argv{valgrind,
                                  "--tool=callgrind",
                                  "--callgrind-out-file=" + out,
                                  "--collect-atstart=no",
                                  "--toggle-collect=*CountedPluginOp*",
                                  "--toggle-collect=*CountedBareOp*",
                                  "--toggle-collect=*CountedPluginSeek*",
                                  "--toggle-collect=*CountedBareSeek*",
                                  SelfPath(),
                                  "--count-child"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ChildRun run = RunChild(argv, false);
    long long total = 0;
    if (std::FILE* f = run.ok ? std::fopen(out.c_str(), "r") : nullptr) {
      char line[256];
      while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "totals:", 7) == 0) total = std::strtoll(line + 7, nullptr, 10);
      }
      std::fclose(f);
    }
    unlink(out.c_str());
    return total;
  }

  // A child's peak resident memory, as it reports it; 0 when it failed.
  static long ChildPeak(const std::vector<std::string>& argv) {
    const ChildRun run = RunChild(argv, true);
    return run.ok ? std::strtol(run.output.c_str(), nullptr, 10) : 0;
  }

  const Options& options_;
  PluginDriver plugin_;
  const BareDumb& bare_;
  const DumbApi& api_;
  PrivateStore& store_;
  std::vector<Module> modules_;
  const bool progress_ = isatty(2) == 1;
  bool upstreamDiffers_ = false;
  alignas(64) unsigned char bareBuffer_[kBlockBytes];
};

}  // namespace trelkin::bench
