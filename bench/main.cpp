// trelkin-bench: what the plug-in costs over DUMB driven directly with the same
// parameters, and how it compares with the players users would pick instead. The
// plug-in's work is DUMB's work, so bare DUMB is the limit: every cycle over it is
// overhead. Figures go to stdout as Markdown tables; progress goes to stderr.

#include <dirent.h>
#include <sys/stat.h>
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
#include "plugin_driver.h"
#include "plugin_host.h"

namespace trelkin::bench {
namespace {

constexpr const char* kProgram = "trelkin-bench";
// One timed sample of a short operation (an open, a tag, a seek) is a batch of calls
// lasting about this long, so that the clock's granularity doesn't matter.
constexpr double kBatchSeconds = 0.01;
constexpr int kSeekPercents[] = {10, 50, 90};

const char* const kUsage =
    "usage: trelkin-bench [--reps N] [--players] [--instructions] [--only SECTIONS]\n"
    "                     [--details] [--plugin PATH] [--upstream PATH] MODULE|FOLDER...\n"
    "  --reps N        timed runs of each side per measurement (default 5); medians\n"
    "  --players       also time openmpt123 and xmp on the same modules\n"
    "  --instructions  also count instructions under callgrind (the shortest module of\n"
    "                  each format)\n"
    "  --only LIST     comma-separated sections:\n"
    "                  decode,upstream,open,seek,memory,instructions,players\n"
    "  --details       per-module tables for every section, not only for decoding\n"
    "  --plugin PATH   the plug-in to load (default: trelkin.so beside this program)\n"
    "  --upstream PATH the same plug-in on unmodified DUMB, for the upstream section\n"
    "                  (default: trelkin-upstream.so beside this program)\n";

struct Options {
  int reps = 5;
  bool details = false;
  std::string plugin;
  std::string upstream;
  std::vector<std::string> sections{"decode", "upstream", "open", "seek", "memory"};
  std::vector<std::string> paths;
};

bool Wants(const Options& o, const char* section) {
  return std::find(o.sections.begin(), o.sections.end(), section) != o.sections.end();
}

// 0 to go on, else the exit code.
int ParseOptions(int argc, char** argv, Options* o) {
  bool players = false;
  bool instructions = false;
  bool only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", kProgram, name);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (a == "--reps") {
      const char* v = value("--reps");
      if (!v) return 2;
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (*end || n < 1 || n > 1000) {
        std::fprintf(stderr, "%s: --reps takes 1 to 1000\n", kProgram);
        return 2;
      }
      o->reps = static_cast<int>(n);
    } else if (a == "--players") {
      players = true;
    } else if (a == "--instructions") {
      instructions = true;
    } else if (a == "--details") {
      o->details = true;
    } else if (a == "--plugin") {
      const char* v = value("--plugin");
      if (!v) return 2;
      o->plugin = v;
    } else if (a == "--upstream") {
      const char* v = value("--upstream");
      if (!v) return 2;
      o->upstream = v;
    } else if (a == "--only") {
      const char* v = value("--only");
      if (!v) return 2;
      only = true;
      o->sections.clear();
      std::string list = v;
      for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string s = list.substr(start, end - start);
        if (s != "decode" && s != "upstream" && s != "open" && s != "seek" && s != "memory" &&
            s != "instructions" && s != "players") {
          std::fprintf(stderr, "%s: unknown section '%s'\n", kProgram, s.c_str());
          return 2;
        }
        o->sections.push_back(s);
        start = end + 1;
      }
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n%s", kProgram, a.c_str(), kUsage);
      return 2;
    } else {
      o->paths.push_back(a);
    }
  }
  if (instructions && !only) o->sections.push_back("instructions");
  if (players && !only) o->sections.push_back("players");
  if (o->paths.empty()) {
    std::fprintf(stderr, "%s: no module given\n%s", kProgram, kUsage);
    return 2;
  }
  return 0;
}

// Files as given, folders as their module files in name order.
std::vector<std::string> ExpandPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
      std::fprintf(stderr, "%s: %s: not found\n", kProgram, p.c_str());
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      files.push_back(p);
      continue;
    }
    std::vector<std::string> found;
    if (DIR* dir = opendir(p.c_str())) {
      while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string full = p + "/" + e->d_name;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(full);
      }
      closedir(dir);
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CpuModel() {
  std::string model = "unknown CPU";
  if (std::FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "model name", 10) == 0) {
        if (const char* colon = std::strchr(line, ':')) {
          model = colon + 1;
          model.erase(0, model.find_first_not_of(' '));
          model.erase(model.find_last_not_of("\n ") + 1);
        }
        break;
      }
    }
    std::fclose(f);
  }
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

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
  bool Write(bool runthrough) {
    std::FILE* f = std::fopen(path_.c_str(), "w");
    if (!f) return false;
    std::fprintf(f,
                 "SampleRate=%d\nItMaxToMix=%d\nVolume=100\nResamplingQuality=%d\n"
                 "InitialRunthrough=%d\nLoopedPlayback=0\nMono=0\n8Bit=0\n",
                 kRate, kMaxToMix, kQuality, runthrough ? 1 : 0);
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

std::string Ms(double seconds) { return Format("%.1f", seconds * 1e3); }
std::string Us(double seconds) { return Format("%.1f", seconds * 1e6); }
std::string Ratio(double r) { return r > 0 ? Format("%.3f", r) : std::string("-"); }
std::string Speed(double x) { return x > 0 ? Format("%.0f", x) : std::string("-"); }

// The operations timed in the open and tag sections and counted by the counting child,
// on either side: "play" (the whole song), "open" (OpenFile then CloseFile, with whatever
// run-through the store says; bare: the loader that runthrough names) or "tag"
// (GetFileTag).
enum class Op { kPlay, kOpen, kTag, kSeek };

bool PluginOp(PluginDriver& driver, Op op, const Utf16Char* path) {
  if (op == Op::kPlay) return driver.PlayThrough(path, [](const void*, std::size_t) {}) >= 0;
  if (op == Op::kTag) {
    TagRecord tag;
    driver.slots().GetFileTag(path, &tag);
    return true;
  }
  FileInfo info{};
  const bool ok = driver.slots().OpenFile(path, &info) == 1;
  driver.slots().CloseFile();
  return ok;
}

bool BareOp(const BareApi& api, const BareLoader& loader, Op op, bool runthrough, const char* path,
            void* buffer) {
  if (op == Op::kPlay) {
    return BarePlayThrough(api, loader, path, buffer, [](const void*, std::size_t) {}) >= 0;
  }
  BareModule module(api);
  if (!module.Load(loader, path, op == Op::kOpen && runthrough)) return false;
  if (op == Op::kTag) {
    const char* volatile title = module.Title();
    (void)title;
  }
  return true;
}

// A seek once decoding has started: the plug-in's Seek, against a new renderer at the
// same position and the position it reached, which Seek reports.
bool PluginSeek(const PluginDescriptor& slots, std::int32_t ms) { return slots.Seek(ms) >= 0; }

bool BareSeek(BareModule& module, std::int32_t ms) {
  if (!module.Start(MsToUnits(ms))) return false;
  const volatile long position = module.PositionUnits();
  (void)position;
  return true;
}

// callgrind counts only inside these (--toggle-collect), so a child's count is one
// operation's instructions, without start-up, loading the plug-in or the warm-up call.
__attribute__((noinline)) bool CountedPluginOp(PluginDriver& driver, Op op, const Utf16Char* path) {
  return PluginOp(driver, op, path);
}

__attribute__((noinline)) bool CountedBareOp(const BareApi& api, const BareLoader& loader, Op op,
                                             bool runthrough, const char* path, void* buffer) {
  return BareOp(api, loader, op, runthrough, path, buffer);
}

__attribute__((noinline)) bool CountedPluginSeek(const PluginDescriptor& slots, std::int32_t ms) {
  return PluginSeek(slots, ms);
}

__attribute__((noinline)) bool CountedBareSeek(BareModule& module, std::int32_t ms) {
  return BareSeek(module, ms);
}

// The child of the instruction counts: --count-child plugin OP FILE PLUGIN [MS], or
// --count-child bare OP FILE FORMAT RUNTHROUGH [MS], MS for "seek" only. One warm-up
// call, then the counted one. A seek comes after OpenFile and StartDecode.
int CountChild(int argc, char** argv) {
  const std::string side = argc > 2 ? argv[2] : "";
  const std::string name = argc > 3 ? argv[3] : "";
  Op op;
  if (name == "play") {
    op = Op::kPlay;
  } else if (name == "open") {
    op = Op::kOpen;
  } else if (name == "tag") {
    op = Op::kTag;
  } else if (name == "seek") {
    op = Op::kSeek;
  } else {
    return 2;
  }
  const int extra = op == Op::kSeek ? 1 : 0;
  const std::int32_t ms = extra ? static_cast<std::int32_t>(std::strtol(argv[argc - 1], nullptr, 10)) : 0;
  if (side == "plugin" && argc == 6 + extra) {
    std::string error;
    std::unique_ptr<host::PluginHost> host = host::PluginHost::Load(argv[5], &error);
    if (!host) return 1;
    PluginDriver driver(host->slots());
    const U16String path = ToUtf16(argv[4]);
    if (op == Op::kSeek) {
      const PluginDescriptor& slots = driver.slots();
      FileInfo info{};
      const bool ok = slots.OpenFile(path.c_str(), &info) && slots.StartDecode() && PluginSeek(slots, ms) &&
                      CountedPluginSeek(slots, ms);
      slots.CloseFile();
      return ok ? 0 : 1;
    }
    return PluginOp(driver, op, path.c_str()) && CountedPluginOp(driver, op, path.c_str()) ? 0 : 1;
  }
  if (side == "bare" && argc == 7 + extra) {
    std::string error;
    std::unique_ptr<BareDumb> dumb = BareDumb::Load(DefaultBarePath(), &error);
    BareLoader loader;
    if (!dumb || !dumb->LoaderFor(argv[5], &loader)) return 1;
    const bool runthrough = std::strcmp(argv[6], "1") == 0;
    const BareApi& api = dumb->api();
    if (op == Op::kSeek) {
      BareModule module(api);
      return module.Load(loader, argv[4], runthrough) && module.Start(0) && BareSeek(module, ms) &&
                     CountedBareSeek(module, ms)
                 ? 0
                 : 1;
    }
    std::vector<unsigned char> buffer(kBlockBytes);
    return BareOp(api, loader, op, runthrough, argv[4], buffer.data()) &&
                   CountedBareOp(api, loader, op, runthrough, argv[4], buffer.data())
               ? 0
               : 1;
  }
  return 2;
}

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

  void Decode() {
    Section("Decode: plug-in against bare DUMB",
            "OpenFile, StartDecode and Decode in 4096-byte blocks to the end, then StopDecode and "
            "CloseFile, through the descriptor; against DUMB's loader, duh_start_sigrenderer and "
            "duh_render in 1024-frame blocks with the same parameters, called from trelkin-bare.so, "
            "whose DUMB code lies where the plug-in's does. Real-time factor: seconds of audio per "
            "CPU second. Same PCM: both sides rendered the same bytes.");
    Table table({"Module", "Audio s", "Plug-in ms", "Bare ms", "Plug-in / bare", "RTF plug-in",
                 "RTF bare", "Same PCM"});
    std::vector<double> ratios, times_a, times_b, rtf_a, rtf_b;
    double audio = 0, total_a = 0, total_b = 0;
    std::size_t index = 0;
    for (const Module& m : modules_) {
      Progress("decode", ++index, m);
      std::vector<double> ta, tb;
      auto none = [](const void*, std::size_t) {};
      const bool ok = Alternate(
          options_.reps, [&] { return plugin_.PlayThrough(m.wide.c_str(), none) >= 0; },
          [&] { return BarePlayThrough(api_, m.loader, m.path.c_str(), bareBuffer_, none) >= 0; }, &ta,
          &tb);
      if (!ok) continue;
      const double a = Median(ta), b = Median(tb);
      const double secs = m.audioSeconds();
      table.Row({m.name, Format("%.1f", secs), Ms(a), Ms(b), Ratio(a / b), Speed(secs / a),
                 Speed(secs / b), m.samePcm ? "yes" : "NO"});
      ratios.push_back(a / b);
      times_a.push_back(a);
      times_b.push_back(b);
      rtf_a.push_back(secs / a);
      rtf_b.push_back(secs / b);
      audio += secs;
      total_a += a;
      total_b += b;
    }
    table.Row({"**geometric mean**", "", Ms(GeoMean(times_a)), Ms(GeoMean(times_b)),
               "**" + Ratio(GeoMean(ratios)) + "**", Speed(GeoMean(rtf_a)), Speed(GeoMean(rtf_b)), ""});
    table.Row({"total", Format("%.1f", audio), Ms(total_a), Ms(total_b), Ratio(total_a / total_b),
               Speed(audio / total_a), Speed(audio / total_b), ""});
    table.Print(stdout);
    std::printf("\n");
  }

  // Our plug-in against the same plug-in built on unmodified DUMB 0.9.3 (trelkin-upstream),
  // both driven the same way through their descriptors: DUMB is the only difference.
  void Upstream(const PluginDescriptor* upstreamSlots, const std::string& upstreamPath) {
    Section("Our DUMB against unmodified DUMB",
            "The plug-in against the same plug-in's objects linked with unmodified DUMB 0.9.3 "
            "(trelkin-upstream, built from the same tarball with DUMB's own flags, -O2 -ffast-math "
            "-fomit-frame-pointer, by the same compiler), each playing every module through its "
            "descriptor as under Decode. CPU: median CPU time per side, the sides alternated. "
            "Instructions: callgrind's count of one play-through in a child process (the "
            "shortest module of each format). Same PCM: both rendered the same bytes.");
    if (!upstreamSlots) {
      std::printf("%s could not be loaded: left out.\n\n", upstreamPath.c_str());
      return;
    }
    PluginDriver upstream(*upstreamSlots);
    Table table({"Module", "Audio s", "Ours ms", "Unmodified ms", "Ours / unmodified", "RTF ours",
                 "RTF unmodified", "Same PCM"});
    std::vector<double> ratios, rtf_a, rtf_b;
    double total_a = 0, total_b = 0;
    bool allSame = true;
    std::size_t index = 0;
    for (const Module& m : modules_) {
      Progress("our DUMB against unmodified DUMB", ++index, m);
      Hash ours, theirs;
      const long fa = plugin_.PlayThrough(m.wide.c_str(), ours);
      const long fb = upstream.PlayThrough(m.wide.c_str(), theirs);
      const bool same = fa >= 0 && fa == fb && ours.value == theirs.value;
      allSame = allSame && same;
      std::vector<double> ta, tb;
      auto none = [](const void*, std::size_t) {};
      const bool ok = Alternate(
          options_.reps, [&] { return plugin_.PlayThrough(m.wide.c_str(), none) >= 0; },
          [&] { return upstream.PlayThrough(m.wide.c_str(), none) >= 0; }, &ta, &tb);
      if (!ok) continue;
      const double a = Median(ta), b = Median(tb);
      const double secs = m.audioSeconds();
      table.Row({m.name, Format("%.1f", secs), Ms(a), Ms(b), Ratio(a / b), Speed(secs / a),
                 Speed(secs / b), same ? "yes" : "NO"});
      ratios.push_back(a / b);
      rtf_a.push_back(secs / a);
      rtf_b.push_back(secs / b);
      total_a += a;
      total_b += b;
    }
    table.Row({"**geometric mean**", "", "", "", "**" + Ratio(GeoMean(ratios)) + "**", Speed(GeoMean(rtf_a)),
               Speed(GeoMean(rtf_b)), allSame ? "yes" : "NO"});
    table.Row({"total", "", Ms(total_a), Ms(total_b), Ratio(total_a / total_b), "", "", ""});
    table.Print(stdout);
    std::printf("\n");
    if (!allSame) upstreamDiffers_ = true;

    const std::string valgrind = FindInPath("valgrind");
    if (valgrind.empty()) {
      std::printf("valgrind is not installed (bash tools/bench.sh installs it): no instruction counts.\n\n");
      return;
    }
    Table counts({"Module", "Ours instructions", "Unmodified instructions", "Ours / unmodified"});
    std::vector<double> countRatios;
    index = 0;
    const std::vector<const Module*> picked = ShortestOfEachFormat();
    for (const Module* m : picked) {
      Progress("instructions, our DUMB against unmodified DUMB", ++index, picked.size(), m->name);
      const long long a = CountInstructions(valgrind, {"plugin", "play", m->path, PluginPath()});
      const long long b = CountInstructions(valgrind, {"plugin", "play", m->path, upstreamPath});
      const double ratio = a > 0 && b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
      if (ratio > 0) countRatios.push_back(ratio);
      counts.Row({m->name, a > 0 ? std::to_string(a) : "failed", b > 0 ? std::to_string(b) : "failed",
                  Format("%.4f", ratio)});
    }
    counts.Row({"**geometric mean**", "", "", "**" + Format("%.4f", GeoMean(countRatios)) + "**"});
    counts.Print(stdout);
    std::printf("\n");
  }

  bool UpstreamDiffers() const { return upstreamDiffers_; }

  void Opens() {
    Section("OpenFile and GetFileTag",
            "Per file, in microseconds: OpenFile then CloseFile, against DUMB's loader then "
            "unload_duh; GetFileTag (which always uses the quick loaders), against the quick "
            "loader, duh_get_tag and unload_duh. The corpus columns add up one call per file, "
            "as the player makes for a playlist.");
    struct Row {
      const char* name;
      std::vector<double> a, b, ratios;
    };
    Row rows[] = {{"OpenFile, run-through on", {}, {}, {}},
                  {"OpenFile, run-through off", {}, {}, {}},
                  {"GetFileTag", {}, {}, {}}};
    Table details({"Module", "OpenFile RT µs", "bare µs", "OpenFile quick µs", "bare µs",
                   "GetFileTag µs", "bare µs"});
    std::vector<std::vector<std::string>> cells(modules_.size());
    for (int kind = 0; kind < 3; ++kind) {
      const bool runthrough = kind == 0;
      if (kind < 2) store_.Write(runthrough);
      std::size_t index = 0;
      for (const Module& m : modules_) {
        Progress(rows[kind].name, index + 1, m);
        const Utf16Char* wide = m.wide.c_str();
        const char* path = m.path.c_str();
        const Op op = kind == 2 ? Op::kTag : Op::kOpen;
        auto pluginOp = [&] { return PluginOp(plugin_, op, wide); };
        auto bareOp = [&] { return BareOp(api_, m.loader, op, runthrough, path, bareBuffer_); };
        double a = 0, b = 0;
        if (Batched(pluginOp, bareOp, &a, &b)) {
          rows[kind].a.push_back(a);
          rows[kind].b.push_back(b);
          rows[kind].ratios.push_back(a / b);
          cells[index].push_back(Us(a));
          cells[index].push_back(Us(b));
        } else {
          cells[index].push_back("failed");
          cells[index].push_back("");
        }
        ++index;
      }
    }
    store_.Write(true);
    Table table({"Call", "Plug-in µs per file", "Bare µs per file", "Plug-in / bare",
                 "Corpus, plug-in ms", "Corpus, bare ms"});
    for (const Row& r : rows) {
      const double n = static_cast<double>(r.a.size());
      table.Row({r.name, Us(Mean(r.a)), Us(Mean(r.b)), Ratio(GeoMean(r.ratios)), Ms(Mean(r.a) * n),
                 Ms(Mean(r.b) * n)});
    }
    table.Print(stdout);
    std::printf("\nPer file: the mean over the modules of each one's median. Ratio: geometric "
                "mean over the modules.\n\n");
    if (options_.details) {
      for (std::size_t i = 0; i < modules_.size(); ++i) {
        std::vector<std::string> row{modules_[i].name};
        row.insert(row.end(), cells[i].begin(), cells[i].end());
        details.Row(row);
      }
      details.Print(stdout);
      std::printf("\n");
    }
  }

  void Seeks() {
    Section("Seek",
            "Seek to 10 %, 50 % and 90 % of each song after StartDecode, in milliseconds; "
            "against ending DUMB's renderer and starting one at the same position. With the "
            "run-through DUMB resumes from its checkpoints; without it, it plays from the start "
            "up to the position.");
    struct Cell {
      std::vector<double> a, b, ratios;
    };
    Cell cells[2][3];
    Table details({"Module", "Run-through", "10 % ms", "bare", "50 % ms", "bare", "90 % ms", "bare"});
    for (int pass = 0; pass < 2; ++pass) {
      const bool runthrough = pass == 0;
      store_.Write(runthrough);
      std::size_t index = 0;
      for (const Module& m : modules_) {
        Progress(runthrough ? "seek, run-through on" : "seek, run-through off", ++index, m);
        FileInfo info{};
        const bool opened = plugin_.slots().OpenFile(m.wide.c_str(), &info) && plugin_.slots().StartDecode();
        BareModule bare(api_);
        const bool loaded = bare.Load(m.loader, m.path.c_str(), runthrough) && bare.Start(0);
        std::vector<std::string> row{m.name, runthrough ? "on" : "off"};
        for (int p = 0; p < 3; ++p) {
          const std::int32_t ms = static_cast<std::int32_t>(static_cast<std::int64_t>(m.lengthMs()) *
                                                            kSeekPercents[p] / 100);
          auto pluginOp = [&] { return PluginSeek(plugin_.slots(), ms); };
          auto bareOp = [&] { return BareSeek(bare, ms); };
          double a = 0, b = 0;
          if (opened && loaded && Batched(pluginOp, bareOp, &a, &b)) {
            cells[pass][p].a.push_back(a);
            cells[pass][p].b.push_back(b);
            cells[pass][p].ratios.push_back(a / b);
            row.push_back(Format("%.3f", a * 1e3));
            row.push_back(Format("%.3f", b * 1e3));
          } else {
            row.push_back("failed");
            row.push_back("");
          }
        }
        plugin_.slots().StopDecode();
        plugin_.slots().CloseFile();
        details.Row(row);
      }
    }
    store_.Write(true);
    Table table({"Seek to", "Run-through", "Plug-in ms", "Bare ms", "Plug-in / bare"});
    for (int pass = 0; pass < 2; ++pass) {
      for (int p = 0; p < 3; ++p) {
        const Cell& c = cells[pass][p];
        table.Row({Format("%d %%", kSeekPercents[p]), pass == 0 ? "on" : "off",
                   Format("%.3f", Mean(c.a) * 1e3), Format("%.3f", Mean(c.b) * 1e3),
                   Ratio(GeoMean(c.ratios))});
      }
    }
    table.Print(stdout);
    std::printf("\nTimes: the mean over the modules of each one's median. Ratio: geometric mean "
                "over the modules.\n\n");
    if (options_.details) {
      details.Print(stdout);
      std::printf("\n");
    }
  }

  void Memory() {
    Section("Peak resident memory",
            "Each module played to the end in a fresh process of this program: through the "
            "plug-in (loaded from its file, as the player loads it), or through bare DUMB (from "
            "trelkin-bare.so, loaded the same way). Peak: the process's VmHWM, in KiB. The idle "
            "process, which loads nothing, is the floor both start from.");
    const std::string self = SelfPath();
    const long idle = ChildPeak({self, "--rss-child", "idle"});
    std::vector<double> a, b, diffs, ratios;
    Table details({"Module", "Plug-in KiB", "Bare KiB", "Difference KiB"});
    std::size_t index = 0;
    for (const Module& m : modules_) {
      Progress("memory", ++index, m);
      const std::vector<std::string> viaPlugin{self, "--rss-child", "plugin", m.path, PluginPath()};
      const std::vector<std::string> viaBare{self, "--rss-child", "bare", m.path, m.loader.format};
      const bool pluginFirst = index % 2 == 1;
      const long first = ChildPeak(pluginFirst ? viaPlugin : viaBare);
      const long second = ChildPeak(pluginFirst ? viaBare : viaPlugin);
      const long kibA = pluginFirst ? first : second;
      const long kibB = pluginFirst ? second : first;
      if (kibA <= 0 || kibB <= 0) {
        details.Row({m.name, "failed"});
        continue;
      }
      a.push_back(static_cast<double>(kibA));
      b.push_back(static_cast<double>(kibB));
      diffs.push_back(static_cast<double>(kibA - kibB));
      ratios.push_back(static_cast<double>(kibA) / static_cast<double>(kibB));
      details.Row({m.name, std::to_string(kibA), std::to_string(kibB), std::to_string(kibA - kibB)});
    }
    Table table({"Process", "Median KiB", "Largest KiB"});
    table.Row({"idle (loads nothing)", std::to_string(idle), std::to_string(idle)});
    table.Row({"bare DUMB", Format("%.0f", Median(b)), Format("%.0f", b.empty() ? 0.0 : *std::max_element(b.begin(), b.end()))});
    table.Row({"plug-in", Format("%.0f", Median(a)), Format("%.0f", a.empty() ? 0.0 : *std::max_element(a.begin(), a.end()))});
    table.Row({"plug-in − bare", Format("%.0f", Median(diffs)),
               Format("%.0f", diffs.empty() ? 0.0 : *std::max_element(diffs.begin(), diffs.end()))});
    table.Print(stdout);
    std::printf("\nPlug-in / bare, geometric mean over the modules: %s.\n\n", Ratio(GeoMean(ratios)).c_str());
    if (options_.details) {
      details.Print(stdout);
      std::printf("\n");
    }
  }

  void Instructions() {
    Section("Instructions",
            "Counted by callgrind, which counts the same from run to run whatever the machine "
            "is doing, and does not see where the code happens to lie in memory, which moves "
            "CPU time by a few percent either way. Each figure is one call in a child process, "
            "after the same call once uncounted (a seek after OpenFile and StartDecode); the "
            "shortest module of each format.");
    const std::string valgrind = FindInPath("valgrind");
    if (valgrind.empty()) {
      std::printf("valgrind is not installed (bash tools/bench.sh installs it): left out.\n\n");
      return;
    }
    const std::vector<const Module*> picked = ShortestOfEachFormat();
    struct Kind {
      const char* name;
      const char* op;
      bool runthrough;
    };
    constexpr Kind kinds[] = {{"Decode to the end", "play", true},
                              {"OpenFile, run-through on", "open", true},
                              {"OpenFile, run-through off", "open", false},
                              {"GetFileTag", "tag", false},
                              {"Seek to 50 %, run-through on", "seek", true},
                              {"Seek to 50 %, run-through off", "seek", false}};
    constexpr int kKinds = static_cast<int>(sizeof kinds / sizeof kinds[0]);
    std::vector<double> ratios[kKinds];
    Table table({"Module", "Call", "Plug-in instructions", "Bare instructions", "Plug-in / bare"});
    std::size_t index = 0;
    for (const Module* m : picked) {
      ++index;
      const std::string half = std::to_string(m->lengthMs() / 2);
      for (int k = 0; k < kKinds; ++k) {
        if (progress_) {
          std::fprintf(stderr, "\r\033[Kinstructions: %zu/%zu %s, %s", index, picked.size(),
                       m->name.c_str(), kinds[k].name);
        }
        store_.Write(kinds[k].runthrough);
        std::vector<std::string> viaPlugin{"plugin", kinds[k].op, m->path, PluginPath()};
        std::vector<std::string> viaBare{"bare", kinds[k].op, m->path, m->loader.format,
                                         kinds[k].runthrough ? "1" : "0"};
        if (std::strcmp(kinds[k].op, "seek") == 0) {
          viaPlugin.push_back(half);
          viaBare.push_back(half);
        }
        const long long a = CountInstructions(valgrind, viaPlugin);
        const long long b = CountInstructions(valgrind, viaBare);
        const double ratio = a > 0 && b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
        if (ratio > 0) ratios[k].push_back(ratio);
        table.Row({m->name, kinds[k].name, a > 0 ? std::to_string(a) : "failed",
                   b > 0 ? std::to_string(b) : "failed", Format("%.4f", ratio)});
      }
    }
    if (progress_) std::fputs("\r\033[K", stderr);
    store_.Write(true);
    for (int k = 0; k < kKinds; ++k) {
      table.Row({"**geometric mean**", kinds[k].name, "", "", "**" + Format("%.4f", GeoMean(ratios[k])) + "**"});
    }
    table.Print(stdout);
    std::printf("\n");
  }

  void Players() {
    Section("Against other players",
            "Each player renders each module to the end, 44100 Hz 16-bit stereo, as a process "
            "of its own whose output is counted through a pipe; CPU time is the process's user "
            "+ system time, start-up and loading included. trelkin-host plays through the "
            "plug-in with the settings above (cubic); openmpt123 with its 4-tap filter and no "
            "dither; xmp with its spline (4-tap) interpolation. Songs end where each player "
            "decides, so the players are compared by real-time factor (seconds of audio per "
            "CPU second), and a ratio is the other player's CPU time per second of audio over "
            "trelkin-host's: above 1, trelkin costs less.");
    struct Player {
      std::string name;
      std::string program;
      std::vector<std::string> before, after;
      std::vector<double> rtf;
      std::vector<double> ratios;
    };
    const std::string self = SelfPath();
    const std::string host = self.substr(0, self.rfind('/') + 1) + "trelkin-host";
    std::vector<Player> players = {
        {"trelkin-host", access(host.c_str(), X_OK) == 0 ? host : "",
         {"--plugin", PluginPath(), "render"}, {"-o", "-", "--format", "raw"}, {}, {}},
        {"openmpt123", FindInPath("openmpt123"),
         {"--batch", "--stdout", "--quiet", "--samplerate", "44100", "--channels", "2", "--no-float",
          "--filter", "4", "--dither", "0", "--repeat", "0", "--"},
         {}, {}, {}},
        {"xmp", FindInPath("xmp"),
         {"--nocmd", "--norc", "--quiet", "--stdout", "--frequency", "44100", "--bits", "16",
          "--interpolation", "spline"},
         {}, {}, {}},
    };
    for (const Player& p : players) {
      if (p.program.empty()) {
        std::printf("%s is not installed (bash tools/bench.sh installs it): left out.\n\n",
                    p.name.c_str());
      }
    }
    std::vector<std::string> header{"Module"};
    for (const Player& p : players) {
      if (p.program.empty()) continue;
      header.push_back(p.name + " audio s");
      header.push_back("RTF");
    }
    for (std::size_t k = 1; k < players.size(); ++k) {
      if (!players[k].program.empty() && !players[0].program.empty()) {
        header.push_back(players[k].name + " / trelkin");
      }
    }
    Table table(header);
    std::size_t index = 0;
    for (const Module& m : modules_) {
      Progress("players", ++index, m);
      std::vector<std::vector<double>> cpu(players.size());
      std::vector<long long> bytes(players.size(), -1);
      for (int r = 0; r < options_.reps; ++r) {
        // Rotated, so that each player goes first, second and third alike.
        for (std::size_t k = 0; k < players.size(); ++k) {
          const std::size_t which = (k + static_cast<std::size_t>(r)) % players.size();
          const Player& p = players[which];
          if (p.program.empty()) continue;
          std::vector<std::string> argv{p.program};
          argv.insert(argv.end(), p.before.begin(), p.before.end());
          argv.push_back(m.path);
          argv.insert(argv.end(), p.after.begin(), p.after.end());
          const ChildRun run = RunChild(argv, false);
          if (!run.ok || run.outputBytes <= 0) continue;
          cpu[which].push_back(run.cpuSeconds);
          bytes[which] = run.outputBytes;
        }
      }
      std::vector<std::string> row{m.name};
      std::vector<double> rtf(players.size(), 0.0);
      for (std::size_t k = 0; k < players.size(); ++k) {
        if (players[k].program.empty()) continue;
        if (cpu[k].empty()) {
          row.push_back("failed");
          row.push_back("");
          continue;
        }
        const double secs = static_cast<double>(bytes[k]) / (kRate * kFrameBytes);
        rtf[k] = secs / Median(cpu[k]);
        players[k].rtf.push_back(rtf[k]);
        row.push_back(Format("%.1f", secs));
        row.push_back(Speed(rtf[k]));
      }
      for (std::size_t k = 1; k < players.size(); ++k) {
        if (players[k].program.empty() || players[0].program.empty()) continue;
        const double ratio = rtf[k] > 0 && rtf[0] > 0 ? rtf[0] / rtf[k] : 0.0;
        if (ratio > 0) players[k].ratios.push_back(ratio);
        row.push_back(Ratio(ratio));
      }
      table.Row(row);
    }
    std::vector<std::string> last{"**geometric mean**"};
    for (const Player& p : players) {
      if (p.program.empty()) continue;
      last.push_back("");
      last.push_back(Speed(GeoMean(p.rtf)));
    }
    for (std::size_t k = 1; k < players.size(); ++k) {
      if (players[k].program.empty() || players[0].program.empty()) continue;
      last.push_back("**" + Ratio(GeoMean(players[k].ratios)) + "**");
    }
    table.Row(last);
    table.Print(stdout);
    std::printf("\n");
  }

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
  const BareApi& api_;
  PrivateStore& store_;
  std::vector<Module> modules_;
  const bool progress_ = isatty(2) == 1;
  bool upstreamDiffers_ = false;
  alignas(64) unsigned char bareBuffer_[kBlockBytes];
};

// The child of the memory section: plays one module through one side and prints its
// peak resident memory in KiB.
int RssChild(int argc, char** argv) {
  const std::string side = argc > 2 ? argv[2] : "";
  long frames = 0;
  auto none = [](const void*, std::size_t) {};
  if (side == "plugin" && argc == 5) {
    std::string error;
    std::unique_ptr<host::PluginHost> host = host::PluginHost::Load(argv[4], &error);
    if (!host) return 1;
    PluginDriver driver(host->slots());
    frames = driver.PlayThrough(ToUtf16(argv[3]).c_str(), none);
  } else if (side == "bare" && argc == 5) {
    std::string error;
    std::unique_ptr<BareDumb> dumb = BareDumb::Load(DefaultBarePath(), &error);
    BareLoader loader;
    if (!dumb || !dumb->LoaderFor(argv[4], &loader)) return 1;
    std::vector<unsigned char> buffer(kBlockBytes);
    frames = BarePlayThrough(dumb->api(), loader, argv[3], buffer.data(), none);
  } else if (side != "idle") {
    return 2;
  }
  if (frames < 0) return 1;
  std::printf("%ld\n", PeakRssKib());
  return 0;
}

int Run(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--rss-child") == 0) return RssChild(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--count-child") == 0) return CountChild(argc, argv);
  Options options;
  if (const int rc = ParseOptions(argc, argv, &options); rc != 0) return rc < 0 ? 0 : rc;
  const std::vector<std::string> files = ExpandPaths(options.paths);

  PrivateStore store;
  if (!store.Create()) {
    std::fprintf(stderr, "%s: cannot write a settings store in the temporary folder\n", kProgram);
    return 1;
  }
  std::string error;
  const std::string pluginPath = options.plugin.empty() ? host::DefaultPluginPath() : options.plugin;
  std::unique_ptr<host::PluginHost> host = host::PluginHost::Load(pluginPath, &error);
  if (!host) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  std::unique_ptr<BareDumb> bare = BareDumb::Load(DefaultBarePath(), &error);
  if (!bare) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  // The bench holds the plug-in's Init for its whole run, as the player does.
  std::unique_ptr<Bench> bench = std::make_unique<Bench>(options, host->slots(), *bare, store);
  if (!bench->Prepare(files)) {
    std::fprintf(stderr, "%s: no module could be played\n", kProgram);
    return 1;
  }
  bench->Header();
  if (Wants(options, "decode")) bench->Decode();
  if (Wants(options, "upstream")) {
    std::string upstreamPath = options.upstream;
    if (upstreamPath.empty()) {
      upstreamPath = pluginPath.substr(0, pluginPath.rfind('/') + 1) + "trelkin-upstream.so";
    }
    std::string upstreamError;
    std::unique_ptr<host::PluginHost> upstream = host::PluginHost::Load(upstreamPath, &upstreamError);
    if (!upstream) std::fprintf(stderr, "%s: %s\n", kProgram, upstreamError.c_str());
    bench->Upstream(upstream ? &upstream->slots() : nullptr, upstreamPath);
  }
  if (Wants(options, "open")) bench->Opens();
  if (Wants(options, "seek")) bench->Seeks();
  if (Wants(options, "memory")) bench->Memory();
  if (Wants(options, "instructions")) bench->Instructions();
  if (Wants(options, "players")) bench->Players();
  return bench->SamePcm() && !bench->UpstreamDiffers() ? 0 : 1;
}

}  // namespace
}  // namespace trelkin::bench

int main(int argc, char** argv) { return trelkin::bench::Run(argc, argv); }
