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

#include "bench.h"

namespace trelkin::bench {
namespace {

// Turns the command line into options and module files, loads the plug-in and bare DUMB in one
// process, then lets a Bench run the wanted sections on both. The same program also serves as its
// own child: when the first argument is --count-child or --rss-child, Run hands over to a small
// routine that does one operation on one side and answers with its exit status or a single printed
// number. Exit codes are shared by both roles: 0 for success, 1 for a failed load, playback or
// comparison, 2 for bad arguments.
const char* const kUsage =
    "usage: trelkin-bench [--reps N] [--players] [--instructions] [--only SECTIONS]\n"
    "                     [--details] [--settings LIST] [--plugin PATH] [--upstream PATH]\n"
    "                     MODULE|FOLDER...\n"
    "  --reps N        timed runs of each side per measurement (default 5); medians\n"
    "  --players       also time openmpt123 and xmp on the same modules\n"
    "  --instructions  also count instructions under callgrind (the shortest module of\n"
    "                  each format), here and in the upstream section\n"
    "  --only LIST     comma-separated sections:\n"
    "                  decode,upstream,open,seek,memory,instructions,players\n"
    "  --details       per-module tables for every section, not only for decoding\n"
    "  --settings LIST comma-separated playback settings of the upstream section (default\n"
    "                  all): default,8bit,48000,22050,linear,aliasing,mono,separation\n"
    "  --plugin PATH   the plug-in to load (default: trelkin.so beside this program)\n"
    "  --upstream PATH the same plug-in on unmodified DUMB, for the upstream section; the\n"
    "                  run fails when it can't be loaded (default: trelkin-upstream.so\n"
    "                  beside this program, left out when it can't be loaded)\n";

// Returns 0 to go on, -1 when help was printed and 2 on a bad command line; Run turns the -1 into
// exit status 0. Sections already in *o on entry are the default set, which stays unless --only
// replaces it.
int ParseOptions(int argc, char** argv, Options* o) {
  bool players = false;
  bool instructions = false;
  bool only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop doesn't read an option's value as a
    // module path. At the end of the line it prints the error itself, and callers just return 2 on
    // nullptr.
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
      // The range test also catches what strtol lets through: an empty value leaves *end at 0 but
      // gives n = 0, and an overflowing one gives LONG_MAX. "5x" stops at the x and fails on *end.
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
    } else if (a == "--settings") {
      const char* v = value("--settings");
      if (!v) return 2;
      std::string bad;
      // Keys are appended, so a second --settings adds to the first, whereas a second --only
      // replaces the earlier list.
      if (!ParsePlaybackSettings(v, &o->settings, &bad)) {
        std::fprintf(stderr, "%s: unknown setting '%s'\n", kProgram, bad.c_str());
        return 2;
      }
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
      // The bound is <= so that an empty last item is still looked at: "decode," has size 7 and
      // start becomes 7, which gives an empty name and an error. For "open,seek", size 9, start
      // goes 0, 5, 10 and the loop ends.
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
  // Decided after the loop because --only may come later on the line and clears the sections. With
  // --only, its list alone settles which sections run.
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
    // A path that can't be found is reported and skipped, and the others still run; Run fails only
    // if Prepare finds nothing playable.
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
        // Leaves out "." and ".." along with hidden files. Subfolders fail the regular-file test
        // below, so folders are not searched deeper.
        if (e->d_name[0] == '.') continue;
        const std::string full = p + "/" + e->d_name;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(full);
      }
      closedir(dir);
    }
    // readdir gives no particular order, so sorting keeps the tables in the same order from run to
    // run. Only this folder's files are sorted; the arguments keep the order they were given in.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// The child of the instruction counts: --count-child plugin OP FILE PLUGIN [MS], or
// --count-child bare OP FILE FORMAT RUNTHROUGH [MS], MS for "seek" only. One warm-up
// call, then the counted one. A seek comes after OpenFile and StartDecode.
int CountChild(int argc, char** argv) {
  const std::string side = argc > 2 ? argv[2] : "";
  const std::string name = argc > 3 ? argv[3] : "";
  Op op;
  if (name == "play") {
    op = Op::Play;
  } else if (name == "open") {
    op = Op::Open;
  } else if (name == "tag") {
    op = Op::Tag;
  } else if (name == "seek") {
    op = Op::Seek;
  } else {
    return 2;
  }
  const int extra = op == Op::Seek ? 1 : 0;
  // Reading argv[argc - 1] before the count is checked is in bounds, since a matched name means
  // argc is at least 4. A seek adds one argument at the end, so the plug-in side expects argc 7
  // instead of 6 and the bare side 8 instead of 7.
  const std::int32_t ms = extra ? static_cast<std::int32_t>(std::strtol(argv[argc - 1], nullptr, 10)) : 0;
  if (side == "plugin" && argc == 6 + extra) {
    std::string error;
    std::unique_ptr<host::PluginHost> host = host::PluginHost::Load(argv[5], &error);
    if (!host) return 1;
    PluginDriver driver(host->slots());
    const U16String path = ToUtf16(argv[4]);
    if (op == Op::Seek) {
      const PluginDescriptor& slots = driver.slots();
      FileInfo info{};
      // The && chain fixes the order: the file is opened and decoding started before the warm-up
      // seek, and the counted seek runs only if that one succeeded. The result is kept in ok so
      // that CloseFile runs on failure too.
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
    // Only the exact text "1" turns runthrough on; anything else means off.
    const bool runthrough = std::strcmp(argv[6], "1") == 0;
    // A reference into dumb, which therefore has to outlive the module made from it; locals are
    // destroyed in reverse order, so it does.
    const DumbApi& api = dumb->api();
    if (op == Op::Seek) {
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

// The child of the memory section: plays one module through one side and prints its
// peak resident memory in KiB.
int RssChild(int argc, char** argv) {
  const std::string side = argc > 2 ? argv[2] : "";
  long frames = 0;
  // Drops the PCM, so that keeping the output doesn't add to the peak.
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
  // Only a negative count is a failure; "idle" leaves frames at 0 and passes.
  if (frames < 0) return 1;
  std::printf("%ld\n", PeakRssKib());
  return 0;
}

int Run(int argc, char** argv) {
  // Must come before ParseOptions, which would reject the child flags as unknown options. They are
  // recognised only as the first argument.
  if (argc > 1 && std::strcmp(argv[1], "--rss-child") == 0) return RssChild(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--count-child") == 0) return CountChild(argc, argv);
  Options options;
  if (const int rc = ParseOptions(argc, argv, &options); rc != 0) return rc < 0 ? 0 : rc;
  const std::vector<std::string> files = ExpandPaths(options.paths);

  // Created before a plug-in is loaded and declared before the Bench that refers to it, so it
  // outlives the Bench, as do host and bare below.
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
      // Takes the folder of the plug-in in use: "/opt/t/trelkin.so" has its last slash at 6, so
      // the first 7 characters, "/opt/t/", are kept. Without a slash, npos + 1 wraps to 0 and the
      // bare file name is left.
      upstreamPath = pluginPath.substr(0, pluginPath.rfind('/') + 1) + "trelkin-upstream.so";
    }
    std::string upstreamError;
    std::unique_ptr<host::PluginHost> upstream = host::PluginHost::Load(upstreamPath, &upstreamError);
    if (!upstream) {
      std::fprintf(stderr, "%s: %s\n", kProgram, upstreamError.c_str());
      // Asked for by name, it must be there; the one beside the program may be left out.
      if (!options.upstream.empty()) return 1;
    }
    // A null pointer tells the Bench that there is no upstream plug-in. The slots belong to the
    // local host, which is released at the end of this block, so the Bench must not use them in
    // later sections.
    bench->Upstream(upstream ? &upstream->slots() : nullptr, upstreamPath);
  }
  // Sections run in this fixed order, whatever order --only names them in.
  if (Wants(options, "open")) bench->Opens();
  if (Wants(options, "seek")) bench->Seeks();
  if (Wants(options, "memory")) bench->Memory();
  if (Wants(options, "instructions")) bench->Instructions();
  if (Wants(options, "players")) bench->Players();
  // The exit status also reports the comparisons, so a script can tell a run whose output differed
  // from a good one; the tables have been printed by then either way.
  return bench->SamePcm() && !bench->UpstreamDiffers() ? 0 : 1;
}

}  // namespace
}  // namespace trelkin::bench

int main(int argc, char** argv) { return trelkin::bench::Run(argc, argv); }
