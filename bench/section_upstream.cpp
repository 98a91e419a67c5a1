#include "bench.h"

namespace trelkin::bench {

// Our plug-in against the same plug-in built on unmodified DUMB 0.9.3 (trelkin-upstream),
// both driven the same way through their descriptors: DUMB is the only difference.
void Bench::Upstream(const PluginDescriptor* upstreamSlots, const std::string& upstreamPath) {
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
  std::vector<double> ratios, rtfA, rtfB;
  double totalA = 0, totalB = 0;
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
    rtfA.push_back(secs / a);
    rtfB.push_back(secs / b);
    totalA += a;
    totalB += b;
  }
  table.Row({"**geometric mean**", "", "", "", "**" + Ratio(GeoMean(ratios)) + "**", Speed(GeoMean(rtfA)),
             Speed(GeoMean(rtfB)), allSame ? "yes" : "NO"});
  table.Row({"total", "", Ms(totalA), Ms(totalB), Ratio(totalA / totalB), "", "", ""});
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

}  // namespace trelkin::bench
