/*
 * Plays one file through the plug-in's function table twice, once with each settings store, and
 * then ends the process. Each step is named on stderr before its call, so a log that breaks off
 * shows which call was running. The exit status carries the outcome: kWrongResult as soon as the
 * plug-in breaks a rule checked here, otherwise kPlayedBase plus a bit for each pass that opened
 * the file.
 */
#include "play.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace trelkin::mutation {
namespace {

// A multiple of 1, 2 and 4, the frame sizes PlayAndExit lets through, so a full block holds whole
// frames.
constexpr std::uint32_t kBlockBytes = 4096;

// Indexed by pass, in the same order as the stores in PlayAndExit.
const char* const kPassNames[] = {"defaults", "other settings"};

void Step(int pass, const char* what) { std::fprintf(stderr, "mutate: %s: %s\n", kPassNames[pass], what); }

[[noreturn]] void Wrong(int pass, const char* what) {
  std::fprintf(stderr, "mutate: %s: wrong result: %s\n", kPassNames[pass], what);
  std::exit(kWrongResult);
}

// Decodes up to ms of audio, or to the end of the stream.
void DecodeFor(const PluginDescriptor& slots, const FileInfo& info, int pass, std::int32_t ms,
               unsigned char* pcm) {
  // 16-bit stereo gives 4. PlayAndExit has checked channels and bits before this, so the remainder
  // below never divides by zero.
  const std::uint32_t frameBytes = static_cast<std::uint32_t>(info.channels * info.bits / 8);
  long long frames = 0;
  // Widened before multiplying, since a high rate times ms could overflow 32 bits. 44100 Hz for
  // 3000 ms is 132300 frames.
  const long long wanted = static_cast<long long>(info.sampleRate) * ms / 1000;
  while (frames < wanted) {
    WaveBlock block{pcm, kBlockBytes, 0};
    const int result = slots.Decode(&block);
    if (result == 1) return;
    if (result != 0) Wrong(pass, "Decode failed with a renderer started");
    // A successful call that recorded nothing would also keep this loop from ever ending.
    if (block.recorded == 0 || block.recorded > kBlockBytes || block.recorded % frameBytes != 0) {
      Wrong(pass, "Decode recorded no whole frames, or more than the block holds");
    }
    frames += block.recorded / frameBytes;
  }
}

// Path to the host's UTF-16; the paths here are ASCII.
std::unique_ptr<Utf16Char[]> Wide(const std::string& path) {
  std::unique_ptr<Utf16Char[]> wide(new Utf16Char[path.size() + 1]);
  // Runs up to and including size() to copy the terminating null.
  for (std::size_t i = 0; i <= path.size(); ++i) wide[i] = static_cast<unsigned char>(path[i]);
  return wide;
}

}  // namespace

void PlayAndExit(const PluginDescriptor& slots, const std::string& path, const Stores& stores) {
  const std::unique_ptr<Utf16Char[]> wide = Wide(path);
  // Exactly one block, so that a write past it is caught.
  const std::unique_ptr<unsigned char[]> pcm(new unsigned char[kBlockBytes]);
  std::unique_ptr<TagRecord> tag(new TagRecord);
  int opened = 0;
  slots.Init();
  const std::string* store[] = {&stores.defaults, &stores.other};
  for (int pass = 0; pass < 2; ++pass) {
    // Set before the pass's first call; the 1 overwrites the value left by the pass before.
    setenv("TRELKIN_CONFIG", store[pass]->c_str(), 1);
    Step(pass, "GetFileTag");
    slots.GetFileTag(wide.get(), tag.get());
    Step(pass, "OpenFile");
    FileInfo info;
    // A refused file has nothing to close, and the other pass is still tried.
    if (slots.OpenFile(wide.get(), &info) != 1) continue;
    opened |= 1 << pass;
    if ((info.channels != 1 && info.channels != 2) || (info.bits != 8 && info.bits != 16) || info.sampleRate <= 0 ||
        info.durationMs < 0) {
      Wrong(pass, "OpenFile described an impossible stream");
    }
    Step(pass, "GetTag");
    slots.GetTag(tag.get());
    Step(pass, "StartDecode");
    if (slots.StartDecode() == 1) {
      Step(pass, "Decode");
      DecodeFor(slots, info, pass, 3000, pcm.get());
      Step(pass, "Seek");
      // A duration of 0 passes the check above, and then 1000 ms is the target; 90000 gives 45000.
      const std::int32_t to = info.durationMs > 0 ? info.durationMs / 2 : 1000;
      if (slots.Seek(to) >= 0) {
        Step(pass, "Decode after Seek");
        DecodeFor(slots, info, pass, 500, pcm.get());
      }
      Step(pass, "GetFileTag while playing");
      slots.GetFileTag(wide.get(), tag.get());
      Step(pass, "StopDecode");
      slots.StopDecode();
    }
    Step(pass, "CloseFile");
    slots.CloseFile();
  }
  std::fputs("mutate: Quit\n", stderr);
  slots.Quit();
  std::fputs("mutate: exit\n", stderr);
  // opened is 0 when both passes were refused, 1 or 2 when one opened, and 3 for both.
  std::exit(kPlayedBase + opened);
}

}  // namespace trelkin::mutation
