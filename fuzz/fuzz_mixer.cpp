// Differential fuzzing of the mixer: each input is rendered by our DUMB and by unmodified
// DUMB 0.9.3 (built beside it, names prefixed upstream_), driven identically, and the run
// ends at the first byte in which they differ. Our patches may change what DUMB does only
// where unmodified DUMB faults; everywhere else, including every speed-up, the output must
// be the same, which is what this proves beyond the corpus and the fixtures.
//
// Unmodified DUMB crashes, hangs or exits on crafted files, so it renders in another
// program, fuzz_mixer_upstream, started once and left running, which forks a child per
// input with a time limit, under ASan and UBSan (cmake/Dumb.cmake; built with our DUMB's
// very flags), into memory shared with this process: an input on which it dies, overruns,
// hangs or refuses is one that our patches exist for, and is skipped. That program has no
// libFuzzer in it, so such a death leaves no artifact behind: only the faults of this
// process (a crash of ours, a difference) do. The few inputs whose outcome a patch changes
// without unmodified DUMB faulting are skipped too (see Changed below). Only inputs that
// our DUMB loads are compared.
//
// $TRELKIN_FUZZ_MIXER_DIFFER, when set, changes the first byte of our rendering before
// the comparison: it stands in for a difference, for the check (mixer_artifacts_test.sh)
// that a difference still fails the run and keeps its input.
//
// Input: two control bytes, then the file (DUMB loads by content).
//   byte 0: module_input.h's control byte (run-through, mono, 8-bit, looped, quality,
//           8000 Hz), less the seek, which this harness doesn't make;
//   byte 1: bits 0-2 the volume (100, 30, 60, 99, 250, 7, 399 and -100 %), bit 3 at most
//           16 voices, bits 4-5 the rate in place of 44100 (44100, 22050, 48000, 11025),
//           bits 6-7 the block (4096 bytes, 4098 bytes, 1 MiB, 1 frame then 4096 bytes).

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mixer_render.h"
#include "support/dumb_api.h"
#include "support/oracle.h"

namespace trelkin::fuzz {
namespace {

using testing::OracleStream;

struct Harness {
  // What became of the inputs, printed at exit: a run that compares nothing proves nothing.
  long compared = 0, refused = 0, changed = 0, skipped = 0;
  std::string modulePath;
  bool differ = false;  // $TRELKIN_FUZZ_MIXER_DIFFER
  // fuzz_mixer_upstream: where its setups go, where its verdicts come from, and the PCM.
  int requests = -1, replies = -1;
  const UpstreamPcm* upstream = nullptr;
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

// (IT part offsets are read into size_t below, so that one near 2^32 can't wrap past its
// bounds check.)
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
      const std::size_t at = Le32(file, size, table + 4u * i);
      if (at == 0 || at + 8 > size) continue;
      if (Le16(file, size, at + 2) == 0) return true;
      const std::size_t length = Le16(file, size, at);
      if (ItEventCutShort(file + at + 8, std::min(length, size - (at + 8)))) return true;
    }
  }
  return false;
}

// Whether an IT file's packed sample is one that 0027 cuts short: it runs into the end of
// the file, or claims more frames than the bytes left could hold at a bit a frame (the
// bound that keeps a damaged length from allocating gigabytes). Unmodified DUMB ignores
// the failed read, or decodes blocks of too few bytes as zeros, and keeps the sample's
// stored length and loop; ours keeps no more than 8 frames a byte left, the frames not
// decoded 0, and drops a loop beyond them. The blocks are walked as DUMB's decompressor
// reads them: a 16-bit length, then the data, each block 0x8000 frames (0x4000 for
// 16-bit samples).
// Since 0032 the packed samples of a file share its bytes, a byte to one sample, 8
// frames to a byte: the files whose packed samples claim more, counted from their
// stored lengths (before DUMB cuts them to their loops, so some are skipped that need
// not be), are changed too.
bool HasPackedSampleCutShort(const std::uint8_t* file, std::size_t size) {
  if (size < 0xC0 || std::memcmp(file, "IMPM", 4) != 0) return false;
  const std::size_t table = 0xC0 + Le16(file, size, 0x20) + 4u * Le16(file, size, 0x22);
  const unsigned samples = Le16(file, size, 0x24);
  std::uint64_t claimed = 0;
  for (unsigned i = 0; i < samples; ++i) {
    const std::size_t at = Le32(file, size, table + 4u * i);
    if (at == 0 || at + 0x50 > size) continue;
    const unsigned flags = file[at + 0x12];
    if ((flags & 0x09) != 0x09) continue;  // no data, or not packed
    const std::uint32_t frames = Le32(file, size, at + 0x30);
    claimed += frames / 8 + (frames % 8 != 0);
    if (claimed > size) return true;
    std::size_t block = Le32(file, size, at + 0x48);
    if (block > size || frames / 8 > size - block) return true;
    const std::uint32_t perBlock = (flags & 0x02) ? 0x4000 : 0x8000;
    for (std::uint32_t left = frames; left > 0; left -= std::min(left, perBlock)) {
      if (block + 2 > size) return true;
      block += 2 + Le16(file, size, block);
      if (block > size) return true;
    }
  }
  return false;
}

// Inputs whose outcome one of our patches changes although unmodified DUMB survives them.
bool Changed(const std::uint8_t* file, std::size_t size) {
  if (HasPatternThatPatchesRead(file, size)) return true;
  if (HasPackedSampleCutShort(file, size)) return true;
  // 0033: an IT song message at an offset from 2^31 up, which unmodified DUMB reads into
  // an int and refuses, and ours takes for one beyond the end of the file.
  if (size >= 0xC0 && std::memcmp(file, "IMPM", 4) == 0 && (file[0x2E] & 1) != 0 &&
      Le32(file, size, 0x38) >= 0x80000000u)
    return true;
  // 0007: FLT8 modules, whose order list unmodified DUMB halves before reading it.
  if (size >= 1084 && std::memcmp(file + 1080, "FLT8", 4) == 0) return true;
  // 0017: XM header tempos past 255, which unmodified DUMB wraps in a byte.
  if (size >= 80 && std::memcmp(file, "Extended Module: ", 17) == 0) {
    const unsigned tempo = file[78] | (file[79] << 8);
    if (tempo > 255) return true;
  }
  return false;
}

// Reads or writes all of size bytes; false when the other end is gone.
bool Transfer(bool reading, int fd, void* bytes, std::size_t size) {
  auto* p = static_cast<char*>(bytes);
  while (size > 0) {
    const ssize_t n = reading ? read(fd, p, size) : write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Starts fuzz_mixer_upstream, from this program's own folder, over the module file.
void StartUpstream(Harness& h) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  Require(length > 0, "fuzz_mixer finds its own path");
  self[length] = '\0';
  const std::string exe = self;
  const std::string renderer = exe.substr(0, exe.rfind('/') + 1) + "fuzz_mixer_upstream";
  Require(access(renderer.c_str(), X_OK) == 0, "fuzz_mixer_upstream lies beside fuzz_mixer");

  const int pcm = memfd_create("fuzz_mixer_pcm", MFD_CLOEXEC);
  Require(pcm >= 0 && ftruncate(pcm, sizeof(UpstreamPcm)) == 0, "fuzz_mixer makes its shared memory");
  void* shared = mmap(nullptr, sizeof(UpstreamPcm), PROT_READ, MAP_SHARED, pcm, 0);
  Require(shared != MAP_FAILED, "fuzz_mixer maps its shared memory");
  h.upstream = static_cast<const UpstreamPcm*>(shared);
  int requests[2], replies[2];
  Require(pipe2(requests, O_CLOEXEC) == 0 && pipe2(replies, O_CLOEXEC) == 0, "fuzz_mixer makes its pipes");
  // A renderer gone makes writes to it fail, rather than end this process unreported.
  signal(SIGPIPE, SIG_IGN);

  const std::string args[] = {renderer, std::to_string(requests[0]), std::to_string(replies[1]),
                              std::to_string(pcm), h.modulePath};
  const pid_t child = fork();
  Require(child >= 0, "fuzz_mixer starts fuzz_mixer_upstream");
  if (child == 0) {
    // Only the renderer's own ends stay open across exec: with this side's write end
    // closed, it sees the end of its requests when this process goes, however it goes.
    for (int fd : {requests[0], replies[1], pcm}) fcntl(fd, F_SETFD, 0);
    char* argv[] = {const_cast<char*>(args[0].c_str()), const_cast<char*>(args[1].c_str()),
                    const_cast<char*>(args[2].c_str()), const_cast<char*>(args[3].c_str()),
                    const_cast<char*>(args[4].c_str()), nullptr};
    execv(argv[0], argv);
    _exit(127);
  }
  close(requests[0]);
  close(replies[1]);
  close(pcm);
  h.requests = requests[1];
  h.replies = replies[0];
}

// Unmodified DUMB's rendering, by fuzz_mixer_upstream; false when the input is to be
// skipped.
bool RenderUpstream(const Setup& setup, std::size_t* bytes) {
  Harness& h = State();
  Setup request = setup;
  char verdict = 0;
  Require(Transfer(false, h.requests, &request, sizeof request) && Transfer(true, h.replies, &verdict, 1),
          "fuzz_mixer_upstream answers (its errors are on stderr)");
  if (verdict != kUpstreamRendered) return false;
  *bytes = h.upstream->bytes;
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
  if (!RenderUpstream(setup, &theirBytes)) {
    ++h.skipped;
    return;
  }
  ++h.compared;
  if (h.differ && ourBytes > 0) h.ours[0] ^= 1;
  const std::size_t n = ourBytes < theirBytes ? ourBytes : theirBytes;
  for (std::size_t i = 0; i < n; ++i) {
    if (h.ours[i] != h.upstream->pcm[i]) {
      std::fprintf(stderr,
                   "trelkin fuzz: our DUMB renders byte %zu as %d, unmodified DUMB as %d "
                   "(quality %d, %d channels, %d bits, %d Hz, volume %.9g, %d voices, block %u)\n",
                   i, h.ours[i], h.upstream->pcm[i], setup.params.quality, setup.params.channels,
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
  h.modulePath = PrivateDir() + "/module";
  h.differ = std::getenv("TRELKIN_FUZZ_MIXER_DIFFER") != nullptr;
  StartUpstream(h);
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
