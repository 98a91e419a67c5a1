/*
 * Compares whole programs: each player found renders each module in a child process, and the
 * figures come from the child's CPU time and the number of bytes it put out. Player 0 is
 * trelkin-host, the base of every ratio. The header, the module rows and the closing row are built
 * by separate loops that skip absent players by the same tests; these must stay in step, or the
 * columns shift.
 */
#include "bench.h"

namespace trelkin::bench {

void Bench::Players() {
  Section("Against other players",
          "Each player renders each module to the end, 44100 Hz 16-bit stereo, as a process "
          "of its own whose output is counted through a pipe; CPU time is the process's user "
          "+ system time, start-up and loading included. trelkin-host plays through the "
          "plug-in with the settings above (cubic); openmpt123 with its 4-tap filter and no "
          "dither; xmp with its spline (4-tap) interpolation. Songs end where each player "
          "decides, so the players are compared by real-time factor (seconds of audio per "
          "CPU second), and a ratio is the other player's CPU time per second of audio over "
          "trelkin-host's: above 1, trelkin costs less.");
  // An empty program marks a player that is absent. The command line is program, before, the
  // module's path, after; rtf and ratios gain at most one value per module.
  struct Player {
    std::string name;
    std::string program;
    std::vector<std::string> before, after;
    std::vector<double> rtf;
    std::vector<double> ratios;
  };
  const std::string self = SelfPath();
  // Looks beside this executable, not in the PATH: /a/b/bench gives /a/b/trelkin-host. With no
  // slash, rfind's npos plus 1 wraps to 0 and the directory part is empty.
  const std::string host = self.substr(0, self.rfind('/') + 1) + "trelkin-host";
  // The "--" that closes openmpt123's list ends its options, so a path that starts with a dash is
  // still taken as a file.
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
  // The ratio columns follow all the players' own pairs, and each needs both its player and
  // trelkin-host.
  for (std::size_t k = 1; k < players.size(); ++k) {
    if (!players[k].program.empty() && !players[0].program.empty()) {
      header.push_back(players[k].name + " / trelkin");
    }
  }
  Table table(header);
  std::size_t index = 0;
  for (const Module& m : modules_) {
    Progress("players", ++index, m);
    // Indexed by player with the absent ones included, so an index means the same player in all of
    // these vectors.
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
        // A bad run is dropped, not counted as zero; the player shows as failed only when no good
        // run is left for the module.
        if (!run.ok || run.outputBytes <= 0) continue;
        cpu[which].push_back(run.cpuSeconds);
        // The last good run gives the length, while the CPU time is the median of all good runs.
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
      // With 4-byte frames at 44100 Hz a second is 176400 bytes, so 1764000 bytes are 10 s.
      const double secs = static_cast<double>(bytes[k]) / (kRate * kFrameBytes);
      rtf[k] = secs / Median(cpu[k]);
      players[k].rtf.push_back(rtf[k]);
      row.push_back(Format("%.1f", secs));
      row.push_back(Speed(rtf[k]));
    }
    for (std::size_t k = 1; k < players.size(); ++k) {
      if (players[k].program.empty() || players[0].program.empty()) continue;
      // Speeds turned over give costs: the host at 200 and another player at 100 make 2, so the
      // other needs twice the CPU time. A side that failed has speed 0, and the ratio 0 stays out
      // of the mean.
      const double ratio = rtf[k] > 0 && rtf[0] > 0 ? rtf[0] / rtf[k] : 0.0;
      if (ratio > 0) players[k].ratios.push_back(ratio);
      row.push_back(Ratio(ratio));
    }
    table.Row(row);
  }
  std::vector<std::string> last{"**geometric mean**"};
  for (const Player& p : players) {
    if (p.program.empty()) continue;
    // Fills the audio column, so that the mean lands under RTF.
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

}  // namespace trelkin::bench
