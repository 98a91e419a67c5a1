/*
 * Compares instruction counts, not times, for several kinds of call on a few picked modules. For
 * each kind the run-through setting goes into the store, then CountInstructions gets one argument
 * list per side, and the ratio joins that kind's vector. Without valgrind the section prints a
 * note and returns before it touches the store.
 */
#include "bench.h"

namespace trelkin::bench {

void Bench::Instructions() {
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
  // The op is the word handed to the child. The tag call has the run-through off because it uses
  // the quick loaders in any case, and the bare side has to be told so.
  constexpr Kind kinds[] = {{"Decode to the end", "play", true},
                            {"OpenFile, run-through on", "open", true},
                            {"OpenFile, run-through off", "open", false},
                            {"GetFileTag", "tag", false},
                            {"Seek to 50 %, run-through on", "seek", true},
                            {"Seek to 50 %, run-through off", "seek", false}};
  // Taken from the table, so a kind added there gets its ratio vector and its closing row with no
  // other edit.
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
      // The plug-in's arguments carry no run-through flag, so that side depends on the store,
      // while the bare side gets "1" or "0". The write must come before the counts, or the two
      // sides would run in different modes.
      store_.Write(kinds[k].runthrough);
      std::vector<std::string> viaPlugin{"plugin", kinds[k].op, m->path, PluginPath()};
      std::vector<std::string> viaBare{"bare", kinds[k].op, m->path, m->loader.format,
                                       kinds[k].runthrough ? "1" : "0"};
      // Only a seek has a target, the same on both sides; it goes last, so the other arguments
      // keep their places.
      if (std::strcmp(kinds[k].op, "seek") == 0) {
        viaPlugin.push_back(half);
        viaBare.push_back(half);
      }
      const long long a = CountInstructions(valgrind, viaPlugin);
      const long long b = CountInstructions(valgrind, viaBare);
      // A count of zero or less is a failure. The ratio then stays 0 and is kept out of the
      // geometric mean, which a single zero would pull down to nothing.
      const double ratio = a > 0 && b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
      if (ratio > 0) ratios[k].push_back(ratio);
      table.Row({m->name, kinds[k].name, a > 0 ? std::to_string(a) : "failed",
                 b > 0 ? std::to_string(b) : "failed", Format("%.4f", ratio)});
    }
  }
  if (progress_) std::fputs("\r\033[K", stderr);
  // The last kind leaves the run-through off, so it is put back on for whatever runs next.
  store_.Write(true);
  for (int k = 0; k < kKinds; ++k) {
    table.Row({"**geometric mean**", kinds[k].name, "", "", "**" + Format("%.4f", GeoMean(ratios[k])) + "**"});
  }
  table.Print(stdout);
  std::printf("\n");
}

}  // namespace trelkin::bench
