// Differential fuzzing of the mixer: each input is rendered by our DUMB and by unmodified
// DUMB 0.9.3 (built beside it, names prefixed upstream_), driven identically, and the run
// ends at the first byte in which they differ. Our patches may change what DUMB does only
// where unmodified DUMB faults; everywhere else, including every speed-up, the output must
// be the same, which is what this proves beyond the corpus and the fixtures.
//
// Unmodified DUMB crashes, hangs or exits on crafted files, so it renders in a child
// process with a time limit, under ASan (cmake/Dumb.cmake; built with our DUMB's very
// flags, UBSan reporting without stopping), into shared memory: an input on which it
// dies, overruns, hangs or refuses is one that our patches exist for, and is skipped. So are the few inputs whose outcome a patch changes without unmodified DUMB
// faulting (see Changed below). Only inputs that our DUMB loads are compared.
//
// Input: two control bytes, then the file (DUMB loads by content).
//   byte 0: module_input.h's control byte (run-through, mono, 8-bit, looped, quality,
//           8000 Hz), less the seek, which this harness doesn't make;
//   byte 1: bits 0-2 the volume (100, 30, 60, 99, 250, 7, 399 and -100 %), bit 3 at most
//           16 voices, bits 4-5 the rate in place of 44100 (44100, 22050, 48000, 11025),
//           bits 6-7 the block (4096 bytes, 4098 bytes, 1 MiB, 1 frame then 4096 bytes).

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "module_input.h"
#include "support/dumb_api.h"
#include "support/oracle.h"

namespace trelkin::fuzz {
namespace {

using testing::DumbApi;
using testing::OracleParams;
using testing::OracleStream;

constexpr long kMaxFrames = 3 * 44100;  // the most rendered per input
constexpr std::size_t kMaxFrameBytes = 4;
constexpr unsigned kChildSeconds = 5;

const int kVolumes[8] = {100, 30, 60, 99, 250, 7, 399, -100};
const std::int32_t kRates[4] = {44100, 22050, 48000, 11025};
const std::uint32_t kBlocks[4] = {4096, 4098, 1u << 20, 4096};

struct Setup {
  OracleParams params;
  std::uint32_t blockBytes;
  bool oneFrameFirst;
};

Setup SetupFor(std::uint8_t control, std::uint8_t more) {
  const Settings s = SettingsFor(control);
  Setup setup;
  OracleParams& p = setup.params;
  p.runthrough = s.initialRunthrough != 0;
  p.channels = s.mono ? 1 : 2;
  p.bits = s.eightBit ? 8 : 16;
  p.looped = s.loopedPlayback != 0;
  p.quality = s.resamplingQuality > 2 ? 2 : s.resamplingQuality;
  p.rate = (control & kLowRate) ? 8000 : kRates[(more >> 4) & 3];
  // The plug-in's own gain computation (core/decoder.cpp).
  p.volume = static_cast<float>(kVolumes[more & 7]) * 0.01f;
  p.maxToMix = (more & 8) ? 16 : 256;
  setup.blockBytes = kBlocks[(more >> 6) & 3];
  setup.oneFrameFirst = ((more >> 6) & 3) == 3;
  return setup;
}

// Renders up to kMaxFrames frames in the setup's blocks into out; the bytes rendered.
std::size_t Render(OracleStream& stream, const Setup& setup, unsigned char* out) {
  const long frameBytes = setup.params.channels * setup.params.bits / 8;
  const long block = static_cast<long>(setup.blockBytes) / frameBytes;
  long done = 0;
  bool first = true;
  while (done < kMaxFrames) {
    long want = first && setup.oneFrameFirst ? 1 : block;
    first = false;
    if (want > kMaxFrames - done) want = kMaxFrames - done;
    const long n = stream.Render(want, out + done * frameBytes);
    if (n <= 0) break;
    done += n;
    if (n < want) break;
  }
  return static_cast<std::size_t>(done * frameBytes);
}

// What the child hands back.
struct Shared {
  volatile int finished;  // 1: refused, 2: rendered
  volatile std::size_t bytes;
  unsigned char pcm[kMaxFrames * kMaxFrameBytes];
};

struct Harness {
  // What became of the inputs, printed at exit: a run that compares nothing proves nothing.
  long compared = 0, refused = 0, changed = 0, skipped = 0;
  std::string dir;
  std::string modulePath;
  Shared* shared = nullptr;
  std::vector<unsigned char> ours = std::vector<unsigned char>(kMaxFrames * kMaxFrameBytes);
};

Harness& State() {
  static Harness harness;
  return harness;
}

unsigned Le16(const std::uint8_t* file, std::size_t size, std::size_t at) {
  return at + 2 <= size ? file[at] | (file[at + 1] << 8) : 0;
}
std::uint32_t Le32(const std::uint8_t* file, std::size_t size, std::size_t at) {
  return at + 4 <= size ? Le16(file, size, at) | (static_cast<std::uint32_t>(Le16(file, size, at + 2)) << 16) : 0;
}

// An IT pattern's packed data end inside an event (patch 0011's case), walked as DUMB's
// reader walks them.
bool ItEventCutShort(const std::uint8_t* data, std::size_t length) {
  static const unsigned char kEventBytes[16] = {0, 1, 1, 2, 1, 2, 2, 3, 2, 3, 3, 4, 3, 4, 4, 5};
  unsigned char masks[64] = {};
  std::size_t pos = 0;
  while (pos < length) {
    const unsigned char b = data[pos++];
    if (b == 0) continue;
    const int channel = (b - 1) & 63;
    unsigned char mask = masks[channel];
    if (b & 128) {
      if (pos >= length) return true;
      mask = masks[channel] = data[pos++];
    }
    if (pos + kEventBytes[mask & 15] > length) return true;
    pos += kEventBytes[mask & 15];
  }
  return false;
}

// An XM pattern's packed data end inside an event (patch 0018's case).
bool XmEventCutShort(const std::uint8_t* data, std::size_t length) {
  static const unsigned char kFieldBytes[32] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                                1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5};
  std::size_t pos = 0;
  while (pos < length) {
    const std::size_t n = (data[pos] & 0x80) ? 1u + kFieldBytes[data[pos] & 31] : 5u;
    if (pos + n > length) return true;
    pos += n;
  }
  return false;
}

// Whether an XM or IT file stores a pattern that one of our patches reads otherwise than
// unmodified DUMB, which survives it: one of no rows (0013), after which it never sees
// the song loop and plays on (without the run-through: with it, it never finishes
// loading), or one whose data end inside an event (0011, 0018), which it completes from
// whatever its buffer holds beyond them.
bool HasPatternThatPatchesRead(const std::uint8_t* file, std::size_t size) {
  if (size >= 80 && std::memcmp(file, "Extended Module: ", 17) == 0) {
    std::size_t at = 60 + static_cast<std::size_t>(Le32(file, size, 60));
    const unsigned patterns = Le16(file, size, 70);
    for (unsigned i = 0; i < patterns && at + 9 <= size; ++i) {
      const std::size_t header = Le32(file, size, at);
      const std::size_t length = Le16(file, size, at + 7);
      if (Le16(file, size, at + 5) == 0) return true;
      if (at + header <= size && XmEventCutShort(file + at + header, std::min(length, size - (at + header)))) {
        return true;
      }
      at += header + length;
    }
  }
  if (size >= 0xC0 && std::memcmp(file, "IMPM", 4) == 0) {
    const std::size_t table = 0xC0 + Le16(file, size, 0x20) + 4u * Le16(file, size, 0x22) + 4u * Le16(file, size, 0x24);
    const unsigned patterns = Le16(file, size, 0x26);
    for (unsigned i = 0; i < patterns; ++i) {
      const std::uint32_t at = Le32(file, size, table + 4u * i);
      if (at == 0 || at + 8 > size) continue;
      if (Le16(file, size, at + 2) == 0) return true;
      const std::size_t length = Le16(file, size, at);
      if (ItEventCutShort(file + at + 8, std::min(length, size - (at + 8)))) return true;
    }
  }
  return false;
}

// Inputs whose outcome one of our patches changes although unmodified DUMB survives them.
bool Changed(const std::uint8_t* file, std::size_t size) {
  if (HasPatternThatPatchesRead(file, size)) return true;
  // 0007: FLT8 modules, whose order list unmodified DUMB halves before reading it.
  if (size >= 1084 && std::memcmp(file + 1080, "FLT8", 4) == 0) return true;
  // 0017: XM header tempos past 255, which unmodified DUMB wraps in a byte.
  if (size >= 80 && std::memcmp(file, "Extended Module: ", 17) == 0) {
    const unsigned tempo = file[78] | (file[79] << 8);
    if (tempo > 255) return true;
  }
  return false;
}

// Unmodified DUMB's rendering, in a child; false when the input is to be skipped.
bool RenderUpstream(const Setup& setup, const std::string& path, std::size_t* bytes) {
  Shared* shared = State().shared;
  shared->finished = 0;
  shared->bytes = 0;
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    // Its developer aids write files into the current folder, and print.
    if (chdir(State().dir.c_str()) != 0) _exit(3);
    std::freopen("/dev/null", "w", stderr);
    // The alarm must end the child: libFuzzer's own handler would only check its timer.
    signal(SIGALRM, SIG_DFL);
    alarm(kChildSeconds);
    OracleStream upstream(testing::UpstreamDumb());
    if (!upstream.Open(path, setup.params)) {
      shared->finished = 1;
      _exit(0);
    }
    shared->bytes = Render(upstream, setup, shared->pcm);
    shared->finished = 2;
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || shared->finished != 2) return false;
  *bytes = shared->bytes;
  return true;
}

void Compare(const std::uint8_t* control, const std::uint8_t* file, std::size_t size) {
  Harness& h = State();
  if (Changed(file, size)) {
    ++h.changed;
    return;
  }
  const Setup setup = SetupFor(control[0], control[1]);
  if (!WriteBytes(h.modulePath, file, size)) std::abort();

  std::size_t ourBytes = 0;
  {
    OracleStream ours(testing::PatchedDumb());
    if (!ours.Open(h.modulePath, setup.params)) {
      ++h.refused;
      return;
    }
    ourBytes = Render(ours, setup, h.ours.data());
  }
  std::size_t theirBytes = 0;
  if (!RenderUpstream(setup, h.modulePath, &theirBytes)) {
    ++h.skipped;
    return;
  }
  ++h.compared;
  const std::size_t n = ourBytes < theirBytes ? ourBytes : theirBytes;
  for (std::size_t i = 0; i < n; ++i) {
    if (h.ours[i] != h.shared->pcm[i]) {
      std::fprintf(stderr,
                   "trelkin fuzz: our DUMB renders byte %zu as %d, unmodified DUMB as %d "
                   "(quality %d, %d channels, %d bits, %d Hz, volume %.9g, %d voices, block %u)\n",
                   i, h.ours[i], h.shared->pcm[i], setup.params.quality, setup.params.channels,
                   setup.params.bits, setup.params.rate, setup.params.volume, setup.params.maxToMix,
                   setup.blockBytes);
      std::abort();
    }
  }
  if (ourBytes != theirBytes) {
    std::fprintf(stderr, "trelkin fuzz: our DUMB renders %zu bytes, unmodified DUMB %zu\n", ourBytes, theirBytes);
    std::abort();
  }
}

}  // namespace
}  // namespace trelkin::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace trelkin::fuzz;
  Harness& h = State();
  h.dir = PrivateDir();
  h.modulePath = h.dir + "/module";
  void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) std::abort();
  h.shared = static_cast<Shared*>(shared);
  std::atexit([] {
    const Harness& s = State();
    std::fprintf(stderr,
                 "fuzz_mixer: %ld inputs compared byte for byte, %ld skipped (unmodified DUMB faulted, "
                 "hung or refused), %ld that a patch changes, %ld refused by our DUMB\n",
                 s.compared, s.skipped, s.changed, s.refused);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 2) trelkin::fuzz::Compare(data, data + 2, size - 2);
  return 0;
}
