/*
 * Times seeks within a song that is already started, with the run-through on in the first pass and
 * off in the second. In a pass each module is opened once on each side, and all the positions are
 * timed on those open songs with the same target in milliseconds. Results go into cells, by pass
 * and position, for the summary, and into one detail row per module and pass.
 */
#include "bench.h"

namespace trelkin::bench {

void Bench::Seeks() {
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
    // Must come before OpenFile, which loads the settings as it opens; a song already open would
    // keep the earlier mode.
    store_.Write(runthrough);
    std::size_t index = 0;
    for (const Module& m : modules_) {
      Progress(runthrough ? "seek, run-through on" : "seek, run-through off", ++index, m);
      FileInfo info{};
      // The && stops at the first call that fails, here and for the bare side; either failure
      // marks all the module's positions as failed.
      const bool opened = plugin_.slots().OpenFile(m.wide.c_str(), &info) && plugin_.slots().StartDecode();
      BareModule bare(api_);
      const bool loaded = bare.Load(m.loader, m.path.c_str(), runthrough) && bare.Start(0);
      std::vector<std::string> row{m.name, runthrough ? "on" : "off"};
      for (int p = 0; p < 3; ++p) {
        // Widened to 64 bits before the multiplication: at 90 % a 32-bit product would overflow
        // from about 23.9 million ms, some 6.6 hours.
        const std::int32_t ms = static_cast<std::int32_t>(static_cast<std::int64_t>(m.lengthMs()) *
                                                          kSeekPercents[p] / 100);
        auto pluginOp = [&] { return PluginSeek(plugin_.slots(), ms); };
        auto bareOp = [&] { return BareSeek(bare, ms); };
        double a = 0, b = 0;
        if (opened && loaded && Batched(pluginOp, bareOp, &a, &b)) {
          cells[pass][p].a.push_back(a);
          cells[pass][p].b.push_back(b);
          cells[pass][p].ratios.push_back(a / b);
          // The times are in seconds: 0.0042 is shown as 4.200 ms.
          row.push_back(Format("%.3f", a * 1e3));
          row.push_back(Format("%.3f", b * 1e3));
        } else {
          row.push_back("failed");
          row.push_back("");
        }
      }
      // Runs after a failed open too; the decoder then finds no renderer or module to end. It also
      // leaves nothing open when the next pass changes the setting.
      plugin_.slots().StopDecode();
      plugin_.slots().CloseFile();
      details.Row(row);
    }
  }
  // The second pass left the run-through off.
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

}  // namespace trelkin::bench
