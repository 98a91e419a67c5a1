/*
 * Times a full play-through of each module on two sides, the plug-in and bare DUMB, and prints one
 * table. Alternate fills one vector of times per side, and their medians make the module's row.
 * The vectors and sums outside the loop gather those medians for the two closing rows.
 */
#include "bench.h"

namespace trelkin::bench {

void Bench::Decode() {
  Section("Decode: plug-in against bare DUMB",
          "OpenFile, StartDecode and Decode in 4096-byte blocks to the end, then StopDecode and "
          "CloseFile, through the descriptor; against DUMB's loader, duh_start_sigrenderer and "
          "duh_render in 1024-frame blocks with the same parameters, called from trelkin-bare.so, "
          "whose DUMB code lies where the plug-in's does. Real-time factor: seconds of audio per "
          "CPU second. Same PCM: both sides rendered the same bytes.");
  Table table({"Module", "Audio s", "Plug-in ms", "Bare ms", "Plug-in / bare", "RTF plug-in",
               "RTF bare", "Same PCM"});
  std::vector<double> ratios, timesA, timesB, rtfA, rtfB;
  double audio = 0, totalA = 0, totalB = 0;
  std::size_t index = 0;
  for (const Module& m : modules_) {
    Progress("decode", ++index, m);
    std::vector<double> ta, tb;
    // The sink ignores the samples, so the times hold the playing and not the cost of using its
    // output.
    auto none = [](const void*, std::size_t) {};
    const bool ok = Alternate(
        options_.reps, [&] { return plugin_.PlayThrough(m.wide.c_str(), none) >= 0; },
        [&] { return BarePlayThrough(api_, m.loader, m.path.c_str(), bareBuffer_, none) >= 0; }, &ta,
        &tb);
    // Leaves the module out of the rows, the means and the totals on both sides alike, so the sums
    // still cover the same modules.
    if (!ok) continue;
    const double a = Median(ta), b = Median(tb);
    const double secs = m.audioSeconds();
    table.Row({m.name, Format("%.1f", secs), Ms(a), Ms(b), Ratio(a / b), Speed(secs / a),
               Speed(secs / b), m.samePcm ? "yes" : "NO"});
    ratios.push_back(a / b);
    timesA.push_back(a);
    timesB.push_back(b);
    rtfA.push_back(secs / a);
    rtfB.push_back(secs / b);
    audio += secs;
    totalA += a;
    totalB += b;
  }
  table.Row({"**geometric mean**", "", Ms(GeoMean(timesA)), Ms(GeoMean(timesB)),
             "**" + Ratio(GeoMean(ratios)) + "**", Speed(GeoMean(rtfA)), Speed(GeoMean(rtfB)), ""});
  // A ratio of sums, in which long modules weigh more: 10 ms against 5 and 100 against 100 give
  // 110 / 105, about 1.05, where the geometric mean gives 1.41.
  table.Row({"total", Format("%.1f", audio), Ms(totalA), Ms(totalB), Ratio(totalA / totalB),
             Speed(audio / totalA), Speed(audio / totalB), ""});
  table.Print(stdout);
  std::printf("\n");
}

}  // namespace trelkin::bench
