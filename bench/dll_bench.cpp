// trelkin-dllbench: the DLL against the same DLL built on unmodified DUMB 0.9.3, under
// Wine (or Windows): trelkin.dll and trelkin-upstream.dll are loaded side by side, and
// each plays every module through its descriptor, the two alternated (ABBA) in one
// process, reps times each (each time as many play-throughs as last about half a second);
// the figure is the ratio of their median CPU times (user + kernel), with the geometric
// mean over the modules. Both must render the same bytes. Each playback setting is a row
// of its own, as in trelkin-bench's comparison; the settings reach both DLLs through a
// store of this run's own, as trelkin-host hands them over, so the user's are untouched.
// With --cores, the whole measurement is repeated pinned to each core named in turn: the
// same code can run at different speeds on different cores of one machine (a virtual
// machine's especially), which a figure from one core would hide.
//
//   trelkin-dllbench [--reps N] [--settings LIST] [--cores LIST] [--details]
//                    [OURS.dll UPSTREAM.dll] MODULE|FOLDER...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "measure.h"
#include "plugin_driver.h"
#include "playback_settings.h"
#include "plugin_host.h"
#include "private_store.h"

namespace trelkin::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kSampleSeconds = 0.5;

struct Hash {
  std::uint64_t value = 14695981039346656037ull;
  void operator()(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) value = (value ^ p[i]) * 1099511628211ull;
  }
};

constexpr const char* kUsage =
    "usage: trelkin-dllbench [--reps N] [--settings LIST] [--cores LIST] [--details] "
    "[OURS.dll UPSTREAM.dll] MODULE|FOLDER...\n";

// The comma-separated core numbers of --cores (each below 32, as a 32-bit process's
// affinity mask holds), in the order given; false for anything else.
bool ParseCores(const std::string& list, std::vector<int>* cores) {
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, comma - at);
    if (item.empty() || item.size() > 2 || item.find_first_not_of("0123456789") != std::string::npos) return false;
    const int core = std::atoi(item.c_str());
    if (core >= 32) return false;
    cores->push_back(core);
    at = comma + 1;
  }
  return !cores->empty();
}

bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && std::equal(s.end() - static_cast<std::ptrdiff_t>(n), s.end(), tail,
                                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// One setting's rows: every module through both DLLs. The geometric mean of the ratios,
// or 0 when no module could be played; *largest is the largest ratio of one module, *same
// false when any rendered other bytes.
double MeasureSetting(const PlaybackSetting& setting, const std::vector<std::string>& files, int reps,
                      PluginDriver& ourDll, PluginDriver& upstreamDll, Table* table, double* largest,
                      bool* same) {
  std::vector<double> ratios;
  double totalA = 0, totalB = 0;
  bool allSame = true;
  for (const std::string& file : files) {
    const U16String wide = ToUtf16(file);
    Hash ha, hb;
    const long fa = ourDll.PlayThrough(wide.c_str(), ha);
    const long fb = upstreamDll.PlayThrough(wide.c_str(), hb);
    if (fa < 0 || fb < 0) {
      std::fprintf(stderr, "trelkin-dllbench: %s could not be played; skipped\n", file.c_str());
      continue;
    }
    const bool sameBytes = fa == fb && ha.value == hb.value;
    allSame = allSame && sameBytes;
    auto none = [](const void*, std::size_t) {};
    // Wine counts CPU time in ticks of 10 ms: each timed sample is as many play-throughs
    // as last about kSampleSeconds, the same count on both sides. A short module's one
    // play-through can take no tick at all, and a sample of one play-through is then
    // 0 or 10 ms on either side; so the count doubles until a batch takes a tenth of
    // kSampleSeconds, and is scaled from that.
    int n = 1;
    double batchSeconds = 0;
    for (;;) {
      batchSeconds = TimeOnce([&] {
        bool ok = true;
        for (int i = 0; i < n; ++i) ok = ourDll.PlayThrough(wide.c_str(), none) >= 0 && ok;
        return ok;
      });
      if (batchSeconds < 0 || batchSeconds >= kSampleSeconds / 10 || n >= (1 << 16)) break;
      n *= 2;
    }
    if (batchSeconds > 0) n = std::max(1, static_cast<int>(n * kSampleSeconds / batchSeconds + 0.5));
    auto batch = [&](PluginDriver& driver) {
      return [&driver, &wide, n, none] {
        bool ok = true;
        for (int i = 0; i < n; ++i) ok = driver.PlayThrough(wide.c_str(), none) >= 0 && ok;
        return ok;
      };
    };
    std::vector<double> ta, tb;
    if (!Alternate(reps, batch(ourDll), batch(upstreamDll), &ta, &tb)) continue;
    const double ma = Median(ta) / n, mb = Median(tb) / n;
    if (ma > 0 && mb > 0) {
      ratios.push_back(ma / mb);
      *largest = std::max(*largest, ma / mb);
    }
    totalA += ma;
    totalB += mb;
    // PlayThrough counts 4-byte frames; the setting's frames may be smaller.
    const double seconds = static_cast<double>(fa) * kFrameBytes / setting.frameBytes() / setting.rate;
    table->Row({fs::path(file).filename().string(), Format("%.1f", seconds), Format("%.1f", ma * 1e3),
                Format("%.1f", mb * 1e3), mb > 0 ? Format("%.3f", ma / mb) : "-", sameBytes ? "yes" : "NO"});
  }
  const double mean = ratios.empty() ? 0 : GeoMean(ratios);
  table->Row({"**geometric mean**", "", "", "", "**" + Format("%.3f", mean) + "**", allSame ? "yes" : "NO"});
  table->Row({"total", "", Format("%.1f", totalA * 1e3), Format("%.1f", totalB * 1e3),
              totalB > 0 ? Format("%.3f", totalA / totalB) : "-", ""});
  *same = allSame;
  return mean;
}

int Run(int argc, char** argv) {
  int reps = 5;
  bool details = false;
  std::vector<std::string> dlls, paths, keys;
  std::vector<int> cores;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--reps" && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
      if (reps < 1 || reps > 1000) {
        std::fprintf(stderr, "trelkin-dllbench: --reps takes 1 to 1000\n");
        return 2;
      }
    } else if (a == "--settings" && i + 1 < argc) {
      std::string bad;
      if (!ParsePlaybackSettings(argv[++i], &keys, &bad)) {
        std::fprintf(stderr, "trelkin-dllbench: unknown setting '%s'\n", bad.c_str());
        return 2;
      }
    } else if (a == "--cores" && i + 1 < argc) {
      if (!ParseCores(argv[++i], &cores)) {
        std::fprintf(stderr, "trelkin-dllbench: --cores takes core numbers 0 to 31, comma-separated\n");
        return 2;
      }
    } else if (a == "--details") {
      details = true;
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "trelkin-dllbench: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else if (EndsWith(a, ".dll")) {
      dlls.push_back(a);
    } else {
      paths.push_back(a);
    }
  }
  if (keys.empty()) keys = {kPlaybackSettings[0].key};
  const std::string ours = host::DefaultPluginPath();
  if (dlls.empty()) dlls = {ours, ours.substr(0, ours.find_last_of("\\/") + 1) + "trelkin-upstream.dll"};
  if (dlls.size() != 2 || paths.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      std::vector<std::string> found;
      for (const auto& e : fs::directory_iterator(p, ec)) {
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') found.push_back(e.path().string());
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(p);
    }
  }
  std::string error;
  std::unique_ptr<host::PluginHost> a = host::PluginHost::Load(dlls[0], &error);
  std::unique_ptr<host::PluginHost> b = a ? host::PluginHost::Load(dlls[1], &error) : nullptr;
  if (!a || !b) {
    std::fprintf(stderr, "trelkin-dllbench: %s\n", error.c_str());
    return 1;
  }
  PluginDriver ourDll(a->slots());
  PluginDriver upstreamDll(b->slots());
  std::printf("### The DLL against the DLL on unmodified DUMB\n\n"
              "%s against %s, each playing every module through its descriptor at each playback "
              "setting in turn (the others at their defaults), alternated (ABBA) in one process; "
              "median of %d runs per side, each run as many play-throughs as last about %.1f s "
              "(Wine counts CPU time in 10 ms ticks), CPU time is user + kernel. The setting's "
              "figure is the geometric mean over the modules, beside the largest ratio of one "
              "module. %s The per-module tables follow (the first setting's alone, unless "
              "--details).\n\n",
              dlls[0].c_str(), dlls[1].c_str(), reps, kSampleSeconds,
              cores.empty() ? "The process runs on whichever cores the system gives it."
                            : "The whole measurement is repeated pinned to each core named, in turn.");
  // One pass over the settings on no core in particular (-1), or one per core named.
  if (cores.empty()) cores.push_back(-1);
  Table summary({"Setting", "Core", "CPU ours / unmodified", "Largest module", "Same PCM"});
  std::vector<std::pair<std::string, Table>> tables;
  bool allSame = true, anyPlayed = false;
  for (const int core : cores) {
    const std::string coreName = core < 0 ? "any" : std::to_string(core);
    if (core >= 0 && SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << core) == 0) {
      std::fprintf(stderr, "trelkin-dllbench: can't run on core %d (error %lu)\n", core, GetLastError());
      return 1;
    }
    for (const std::string& key : keys) {
      const PlaybackSetting& setting = *FindPlaybackSetting(key);
      std::unique_ptr<host::PrivateStore> store = host::PrivateStore::Install(SettingsFor(setting, true), &error);
      if (!store) {
        std::fprintf(stderr, "trelkin-dllbench: %s\n", error.c_str());
        return 1;
      }
      Table table({"Module", "Audio s", "Ours ms", "Unmodified ms", "Ours / unmodified", "Same PCM"});
      bool same = true;
      double largest = 0;
      const double mean = MeasureSetting(setting, files, reps, ourDll, upstreamDll, &table, &largest, &same);
      allSame = allSame && same;
      anyPlayed = anyPlayed || mean > 0;
      summary.Row({setting.label, coreName, "**" + Format("%.3f", mean) + "**", Format("%.3f", largest),
                   same ? "yes" : "NO"});
      if (details || tables.empty()) {
        tables.emplace_back(core < 0 ? std::string(setting.label) : std::string(setting.label) + ", core " + coreName,
                            std::move(table));
      }
    }
  }
  summary.Print(stdout);
  for (auto& [title, table] : tables) {
    std::printf("\n#### %s\n\n", title.c_str());
    table.Print(stdout);
  }
  return allSame && anyPlayed ? 0 : 1;
}

}  // namespace
}  // namespace trelkin::bench

int main(int argc, char** argv) { return trelkin::bench::Run(argc, argv); }
