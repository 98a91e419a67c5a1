// trelkin-armplay: one play of one module through a plug-in file's descriptor, as the
// player plays it, for tools/arm-bench.sh to run under qemu-user with its instruction
// counter. The same program loads our plug-in and the one on unmodified DUMB, so that
// whatever it costs itself is the same on both sides.
//
//   trelkin-armplay SETTING SECONDS PLUGIN MODULE [MAPS]
//
// SETTING is a playback setting's key (default, mono, linear...), the plug-in's defaults
// otherwise, at the bench's voice limit, songs not looping. It plays SECONDS of audio, or
// the whole song when shorter, and prints the frames played and a hash of the bytes.
// MAPS, if given, gets the process's memory map at the end, which tells the counter's
// block addresses to which file they belong.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "plugin_driver.h"
#include "plugin_host.h"
#include "playback_settings.h"
#include "private_store.h"

namespace trelkin::bench {
namespace {

int Run(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fputs("usage: trelkin-armplay SETTING SECONDS PLUGIN MODULE [MAPS]\n", stderr);
    return 2;
  }
  const PlaybackSetting* setting = FindPlaybackSetting(argv[1]);
  const long seconds = std::atol(argv[2]);
  if (!setting || seconds <= 0) {
    std::fprintf(stderr, "trelkin-armplay: unknown setting %s or no length %s\n", argv[1], argv[2]);
    return 2;
  }
  std::string error;
  std::unique_ptr<host::PrivateStore> store = host::PrivateStore::Install(SettingsFor(*setting, true), &error);
  std::unique_ptr<host::PluginHost> plugin = store ? host::PluginHost::Load(argv[3], &error) : nullptr;
  if (!plugin) {
    std::fprintf(stderr, "trelkin-armplay: %s\n", error.c_str());
    return 1;
  }
  const PluginDescriptor& slots = plugin->slots();
  slots.Init();
  const U16String path = ToUtf16(argv[4]);
  FileInfo info{};
  int status = 1;
  if (slots.OpenFile(path.c_str(), &info) && slots.StartDecode()) {
    alignas(64) static unsigned char buffer[kBlockBytes];
    const std::uint64_t limit = static_cast<std::uint64_t>(seconds) * static_cast<std::uint64_t>(setting->rate) *
                                static_cast<std::uint64_t>(setting->frameBytes());
    std::uint64_t bytes = 0;
    // FNV-1a over 32-bit words: ARMv5 has no 64-bit multiplication in one instruction.
    std::uint32_t hash = 2166136261u;
    WaveBlock block{buffer, static_cast<std::uint32_t>(kBlockBytes), 0};
    int result = 0;
    while (bytes < limit && (result = slots.Decode(&block)) == 0) {
      // A word at a time, so that the hash costs little beside the decoding it checks.
      for (std::uint32_t i = 0; i + 4 <= block.recorded; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, buffer + i, 4);
        hash = (hash ^ word) * 16777619u;
      }
      for (std::uint32_t i = block.recorded & ~3u; i < block.recorded; ++i) hash = (hash ^ buffer[i]) * 16777619u;
      bytes += block.recorded;
    }
    slots.StopDecode();
    if (result == 0 || result == 1) {
      std::printf("frames %llu hash %08lx\n", static_cast<unsigned long long>(bytes / setting->frameBytes()),
                  static_cast<unsigned long>(hash));
      status = 0;
    } else {
      std::fprintf(stderr, "trelkin-armplay: Decode failed on %s\n", argv[4]);
    }
  } else {
    std::fprintf(stderr, "trelkin-armplay: %s could not be opened\n", argv[4]);
  }
  // The map while the plug-in is still loaded.
  if (argc == 6) {
    std::ifstream in("/proc/self/maps");
    std::ofstream out(argv[5]);
    out << in.rdbuf();
    if (!out) status = 1;
  }
  slots.CloseFile();
  slots.Quit();
  return status;
}

}  // namespace
}  // namespace trelkin::bench

int main(int argc, char** argv) { return trelkin::bench::Run(argc, argv); }
