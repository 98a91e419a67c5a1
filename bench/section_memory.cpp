/*
 * Compares the peak resident memory of playing each module through the plug-in and through bare
 * DUMB. The program starts itself again with --rss-child for each measurement, because a process's
 * peak doesn't come down when memory is freed, and one module would hide the next. The results go
 * into parallel vectors for the summary, while the per-module table is printed only with details
 * on.
 */
#include "bench.h"

namespace trelkin::bench {

void Bench::Memory() {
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
    // Progress's argument has already raised the index, so the first module is 1: odd modules run
    // the plug-in first, even ones bare DUMB.
    const bool pluginFirst = index % 2 == 1;
    const long first = ChildPeak(pluginFirst ? viaPlugin : viaBare);
    const long second = ChildPeak(pluginFirst ? viaBare : viaPlugin);
    // Undoes the swap: from here A is the plug-in and B is bare DUMB, whichever ran first.
    const long kibA = pluginFirst ? first : second;
    const long kibB = pluginFirst ? second : first;
    // Skipping both halves of a failed pair keeps the four vectors the same length and a zero out
    // of the division below.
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
  // On an empty vector max_element returns the end, which can't be dereferenced, so the largest is
  // then given as 0.
  table.Row({"bare DUMB", Format("%.0f", Median(b)), Format("%.0f", b.empty() ? 0.0 : *std::max_element(b.begin(), b.end()))});
  table.Row({"plug-in", Format("%.0f", Median(a)), Format("%.0f", a.empty() ? 0.0 : *std::max_element(a.begin(), a.end()))});
  // Taken from the per-module differences, not from the rows above: plug-in 30 and 12 against bare
  // 28 and 5 gives a largest difference of 7, though the maxima differ by 2.
  table.Row({"plug-in − bare", Format("%.0f", Median(diffs)),
             Format("%.0f", diffs.empty() ? 0.0 : *std::max_element(diffs.begin(), diffs.end()))});
  table.Print(stdout);
  std::printf("\nPlug-in / bare, geometric mean over the modules: %s.\n\n", Ratio(GeoMean(ratios)).c_str());
  if (options_.details) {
    details.Print(stdout);
    std::printf("\n");
  }
}

}  // namespace trelkin::bench
