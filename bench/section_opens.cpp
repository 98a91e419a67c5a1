/*
 * Times three plug-in calls against their bare DUMB counterparts, module by module, and prints the
 * results. One pass over the modules per kind of call feeds two tables: the rows' samples become
 * the summary, and the text cells become the optional per-module details. The run-through setting
 * goes through the store, which OpenFile reads again on each open, so it has to be written before
 * a pass starts.
 */
#include "bench.h"

namespace trelkin::bench {

void Bench::Opens() {
  Section("OpenFile and GetFileTag",
          "Per file, in microseconds: OpenFile then CloseFile, against DUMB's loader then "
          "unload_duh; GetFileTag (which always uses the tag readers: the quick loaders' "
          "checks, without the patterns), against the quick "
          "loader, duh_get_tag and unload_duh. The corpus columns add up one call per file, "
          "as the player makes for a playlist.");
  // A module that fails adds to none of the three vectors, so they stay parallel but their indices
  // stop matching modules_.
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
      const Op op = kind == 2 ? Op::Tag : Op::Open;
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
        // Two cells even on failure, or the module's later kinds would slide under the wrong
        // headings.
        cells[index].push_back("failed");
        cells[index].push_back("");
      }
      ++index;
    }
  }
  store_.Write(true);
  Table table({"Call", "Plug-in µs per file", "Bare µs per file", "Plug-in / bare",
               "Corpus, plug-in ms", "Corpus, bare ms"});
  // n counts only the modules that were timed, so mean times n is their sum: 20 and 40 give 30 * 2
  // = 60. Ratios of 2 and 0.5 average geometrically to 1, not 1.25.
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

}  // namespace trelkin::bench
