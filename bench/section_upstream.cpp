/*
 * Drives two plug-ins in the same way, once per playback setting, and sums up each setting in one
 * row. For each it writes the store, compares the PCM of both sides, times them by turns and, if
 * asked, counts instructions. The setting's own table is turned into text and kept, so that the
 * summary can be printed ahead of it. A PCM difference is also recorded in upstreamDiffers_, which
 * outlives the call.
 */
#include "bench.h"

namespace trelkin::bench {

// Our plug-in against the same plug-in built on unmodified DUMB 0.9.3 (trelkin-upstream),
// both driven the same way through their descriptors: DUMB is the only difference. Each
// playback setting takes its own paths through DUMB's mixer (the resampler of its
// quality, the mono or stereo mix, the conversion to 8 or 16 bits), so each is a row.
void Bench::Upstream(const PluginDescriptor* upstreamSlots, const std::string& upstreamPath) {
  Section("Our DUMB against unmodified DUMB",
          "The plug-in against the same plug-in's objects linked with unmodified DUMB 0.9.3 "
          "(trelkin-upstream, built from the same tarball with the same flags as ours, -O2 "
          "-ffast-math -fno-associative-math -fomit-frame-pointer, by the same compiler), each "
          "playing every module through its descriptor as under Decode, at each playback setting in turn (the others at their "
          "defaults). CPU: median CPU time per side, the sides alternated; the setting's figure "
          "is the geometric mean over the modules. Instructions: callgrind's count of one "
          "play-through in a child process (the shortest module of each format), geometric mean. "
          "Same PCM: both rendered the same bytes. The per-module tables follow (the default's "
          "alone, unless --details).");
  if (!upstreamSlots) {
    std::printf("%s could not be loaded: left out.\n\n", upstreamPath.c_str());
    return;
  }
  const std::string valgrind = FindInPath("valgrind");
  // Counting needs both the wish for it and valgrind; the note near the end says which one was
  // lacking, valgrind first.
  const bool count = Wants(options_, "instructions") && !valgrind.empty();
  PluginDriver upstream(*upstreamSlots);
  Table summary({"Setting", "CPU ours / unmodified", "Total ours / unmodified", "Instructions ours / unmodified",
                 "Same PCM"});
  std::vector<std::string> details;
  std::vector<std::string> keys = options_.settings;
  // No settings asked for means all those of the table, in its order.
  if (keys.empty()) {
    for (const PlaybackSetting& s : kPlaybackSettings) keys.push_back(s.key);
  }
  for (const std::string& key : keys) {
    const PlaybackSetting* setting = FindPlaybackSetting(key);
    if (!setting) continue;
    // Neither side is handed the setting directly, so both depend on the store, and the write has
    // to come before the first play-through.
    store_.Write(true, *setting);
    Table table({"Module", "Audio s", "Ours ms", "Unmodified ms", "Ours / unmodified", "RTF ours",
                 "RTF unmodified", "Same PCM"});
    std::vector<double> ratios, rtfA, rtfB;
    double totalA = 0, totalB = 0;
    bool allSame = true;
    std::size_t index = 0;
    for (const Module& m : modules_) {
      Progress(setting->key, ++index, m);
      // The comparison has a play-through of its own on each side, so that hashing adds nothing to
      // the timed runs below.
      Hash ours, theirs;
      const long fa = plugin_.PlayThrough(m.wide.c_str(), ours);
      const long fb = upstream.PlayThrough(m.wide.c_str(), theirs);
      // Two runs that fail alike would return equal values, so fa >= 0 is asked for as well; equal
      // returns then mean that fb succeeded too.
      const bool same = fa >= 0 && fa == fb && ours.value == theirs.value;
      // Done before a module can be skipped for want of times, so a difference in its PCM still
      // turns the setting's verdict to NO.
      allSame = allSame && same;
      std::vector<double> ta, tb;
      auto none = [](const void*, std::size_t) {};
      const bool ok = Alternate(
          options_.reps, [&] { return plugin_.PlayThrough(m.wide.c_str(), none) >= 0; },
          [&] { return upstream.PlayThrough(m.wide.c_str(), none) >= 0; }, &ta, &tb);
      if (!ok) continue;
      const double a = Median(ta), b = Median(tb);
      // The song's length in seconds, whatever the rate.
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
    // The flag is only raised here and not cleared, so one differing setting stays on record
    // whatever the later ones give.
    if (!allSame) upstreamDiffers_ = true;

    // The dash stays in the summary when nothing is counted.
    std::string instructions = "-";
    if (count) {
      std::vector<double> countRatios;
      index = 0;
      const std::vector<const Module*> picked = ShortestOfEachFormat();
      for (const Module* m : picked) {
        Progress("instructions", ++index, picked.size(), m->name);
        // Both children run the same op, and only the plug-in file differs. The setting isn't
        // among the arguments, so it must still be in the store at this point.
        const long long a = CountInstructions(valgrind, {"plugin", "play", m->path, PluginPath()});
        const long long b = CountInstructions(valgrind, {"plugin", "play", m->path, upstreamPath});
        if (a > 0 && b > 0) countRatios.push_back(static_cast<double>(a) / static_cast<double>(b));
        // These rows stand below the totals and put counts in the millisecond columns, which is
        // why the name is marked.
        table.Row({m->name + " (instructions)", "", a > 0 ? std::to_string(a) : "failed",
                   b > 0 ? std::to_string(b) : "failed",
                   a > 0 && b > 0 ? Format("%.4f", static_cast<double>(a) / static_cast<double>(b)) : "-", "",
                   "", ""});
      }
      instructions = Format("%.3f", GeoMean(countRatios));
    }
    // The first ratio weighs all modules alike; the second, a ratio of sums, leans towards the
    // long ones.
    summary.Row({setting->label, "**" + Ratio(GeoMean(ratios)) + "**", Ratio(totalA / totalB), instructions,
                 allSame ? "yes" : "NO"});
    // Without --details only the first table is kept, as the list is empty just then. If its
    // temporary file can't be made, the list stays empty and the next setting gets the turn.
    if (options_.details || details.empty()) {
      // Print writes to a FILE, so the text takes a detour through a temporary one, which is
      // removed when it is closed.
      std::FILE* text = tmpfile();
      if (text) {
        std::fprintf(text, "#### %s\n\n", setting->label);
        table.Print(text);
        std::fprintf(text, "\n");
        // C requires a flush or a repositioning between writing and reading the same stream; this
        // also goes back to the start.
        std::rewind(text);
        std::string all;
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, text)) > 0) all.append(chunk, n);
        std::fclose(text);
        details.push_back(all);
      }
    }
  }
  // The loop leaves its last setting in the store, and this write, in the form the other sections
  // use, replaces it.
  store_.Write(true);
  summary.Print(stdout);
  std::printf("\n");
  if (!count) {
    std::printf(valgrind.empty() ? "valgrind is not installed (bash tools/bench.sh installs it): no "
                                   "instruction counts.\n\n"
                                 : "Instruction counts with --instructions.\n\n");
  }
  // The kept text goes out through fputs, not as a printf format, so a percent sign in it would do
  // no harm.
  for (const std::string& d : details) std::fputs(d.c_str(), stdout);
}

}  // namespace trelkin::bench
