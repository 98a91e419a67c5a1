// trelkin-paced: the player's two threads, paced as a sound card plays. The player thread
// decodes 16384-byte blocks (4096 frames at the defaults), keeping 4 queued ahead of the
// one the card plays: block k may start when block k-4 has played, and is late when it
// is still being decoded as the card runs out of block k-1. After a late block the card
// starts again from the block that came, as a real one does after an underrun. Songs are
// played one after another from the modules given. Meanwhile the interface thread reads
// the titles of all of them in a tight loop (unless --no-titles), as the player does
// while a folder is added to its playlist. Prints the blocks, the late ones, the longest
// Decode and the title reads.
//
//   trelkin-paced [--seconds N] [--no-titles] PLUGIN MODULE-OR-FOLDER...

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin_driver.h"
#include "plugin_host.h"
#include "playback_settings.h"
#include "private_store.h"
#include "support/side_thread.h"

namespace trelkin::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPacedBlockBytes = 16384;
constexpr int kQueued = 4;

std::vector<U16String> Modules(const std::vector<std::string>& named) {
  std::vector<std::string> files;
  for (const std::string& n : named) {
    std::error_code ec;
    if (std::filesystem::is_directory(n, ec)) {
      for (const auto& e : std::filesystem::directory_iterator(n, ec))
        if (e.is_regular_file(ec)) files.push_back(e.path().string());
    } else {
      files.push_back(n);
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<U16String> wide;
  for (const std::string& f : files) wide.push_back(ToUtf16(f));
  return wide;
}

struct Result {
  long blocks = 0;
  long late = 0;
  double longestMs = 0;
  long titleReads = 0;
};

Result Run(const PluginDescriptor& d, const std::vector<U16String>& modules, double seconds, bool titles) {
  Result r;
  std::atomic<bool> done{false};
  std::atomic<long> titleReads{0};
  std::unique_ptr<testing::SideThread> interface;
  if (titles) {
    interface = std::make_unique<testing::SideThread>([&] {
      while (!done.load()) {
        for (const U16String& m : modules) {
          TagRecord tag{};
          d.GetFileTag(m.c_str(), &tag);
          titleReads.fetch_add(1);
          if (done.load()) break;
        }
      }
    });
  }
  std::vector<unsigned char> pcm(kPacedBlockBytes);
  const auto blockTime = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(kPacedBlockBytes / (4.0 * kRate)));
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  // When the card began playing block 0 (set once the first kQueued are in).
  Clock::time_point cardStart{};
  long k = 0;  // blocks decoded since cardStart's block 0
  std::size_t song = 0;
  bool playing = false;
  while (Clock::now() < end) {
    if (!playing) {
      FileInfo info{};
      const U16String& m = modules[song++ % modules.size()];
      if (!d.OpenFile(m.c_str(), &info) || !d.StartDecode()) {
        d.CloseFile();
        continue;
      }
      playing = true;
    }
    if (k >= kQueued) std::this_thread::sleep_until(cardStart + (k - kQueued + 1) * blockTime);
    WaveBlock block{pcm.data(), kPacedBlockBytes, 0};
    const auto before = Clock::now();
    const int result = d.Decode(&block);
    const auto after = Clock::now();
    r.longestMs = std::max(r.longestMs, std::chrono::duration<double, std::milli>(after - before).count());
    if (result != 0) {
      d.StopDecode();
      d.CloseFile();
      playing = false;
      continue;
    }
    ++r.blocks;
    if (k == kQueued - 1) cardStart = after;
    if (k >= kQueued && after > cardStart + k * blockTime) {
      ++r.late;
      cardStart = after - (k - kQueued + 1) * blockTime;  // the card waited for this block
    }
    ++k;
  }
  if (playing) {
    d.StopDecode();
    d.CloseFile();
  }
  done.store(true);
  if (interface) interface->Join();
  r.titleReads = titleReads.load();
  return r;
}

}  // namespace
}  // namespace trelkin::bench

int main(int argc, char** argv) {
  using namespace trelkin;
  double seconds = 60;
  bool titles = true;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--no-titles")) {
      titles = false;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() < 2 || seconds <= 0) {
    std::fprintf(stderr, "usage: trelkin-paced [--seconds N] [--no-titles] PLUGIN MODULE-OR-FOLDER...\n");
    return 2;
  }
  const auto modules = bench::Modules({args.begin() + 1, args.end()});
  if (modules.empty()) {
    std::fprintf(stderr, "trelkin-paced: no modules\n");
    return 2;
  }
  std::string error;
  const auto store = host::PrivateStore::Install(bench::SettingsFor(bench::kPlaybackSettings[0], true), &error);
  const auto plugin = store ? host::PluginHost::Load(args[0], &error) : nullptr;
  if (!plugin) {
    std::fprintf(stderr, "trelkin-paced: %s\n", error.c_str());
    return 1;
  }
  bench::Result r;
  {
    bench::PluginDriver driver(plugin->slots());
    r = bench::Run(driver.slots(), modules, seconds, titles);
  }
  std::printf("%ld blocks, %ld late, longest Decode %.3f ms, %ld title reads in %.0f s\n", r.blocks, r.late,
              r.longestMs, r.titleReads, seconds);
  return 0;
}
