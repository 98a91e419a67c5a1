// A module file, played as the player plays it: OpenFile, StartDecode, a few blocks, a
// Seek and one more block, StopDecode, CloseFile, then GetFileTag on the same file.
// Input: the control byte of module_input.h, then the file. DUMB loads by content, so
// the file has no extension.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "module_input.h"
#include "support/duh_fixture.h"

namespace trelkin::fuzz {
namespace {

constexpr int kBlocks = 4;
constexpr std::uint32_t kBlockBytes = 4096;
constexpr std::int32_t kFixedSeekMs = 1500;

struct Harness {
  std::string modulePath;
  std::u16string widePath;
  int writtenControl = -1;  // the control byte the store holds now
};

Harness& State() {
  static Harness harness;
  return harness;
}

// One block into a buffer of exactly the block's size, so that ASan sees any write past it.
int DecodeBlock(const PluginDescriptor& d, const FileInfo& info) {
  std::vector<std::uint8_t> buffer(kBlockBytes);
  WaveBlock block{buffer.data(), kBlockBytes, 0xFFFFFFFFu};
  const int result = d.Decode(&block);
  Require(result == 0 || result == 1, "Decode returns 0 or 1 while a renderer runs");
  if (result == 0) {
    const std::uint32_t frame = static_cast<std::uint32_t>(info.channels * info.bits / 8);
    Require(block.recorded > 0 && block.recorded <= kBlockBytes && block.recorded % frame == 0,
            "Decode records whole frames within the block");
  }
  return result;
}

void Play(const std::uint8_t* data, std::size_t size) {
  const PluginDescriptor& d = Slots();
  Harness& h = State();
  const std::uint8_t control = data[0];
  if (h.writtenControl != control) {
    WriteSettings(SettingsFor(control));
    h.writtenControl = control;
  }
  if (!WriteBytes(h.modulePath, data + 1, size - 1)) std::abort();

  FileInfo info;
  std::memset(&info, 0x5A, sizeof info);
  if (d.OpenFile(h.widePath.c_str(), &info) == 1) {
    Require((info.channels == 1 || info.channels == 2) && (info.bits == 8 || info.bits == 16) &&
                info.bitrateKbps == 1 && info.durationMs >= 0,
            "OpenFile describes a stream");
    TagRecord tag;
    d.GetTag(&tag);
    if (d.StartDecode() == 1) {
      for (int i = 0; i < kBlocks && DecodeBlock(d, info) == 0; ++i) {
      }
      const std::int32_t to =
          (control & kSeekToMiddle) && info.durationMs > 0 ? info.durationMs / 2 : kFixedSeekMs;
      const int reached = d.Seek(to);
      Require(reached >= -1, "Seek gives a position or -1");
      if (reached >= 0) DecodeBlock(d, info);
      d.StopDecode();
    }
    d.CloseFile();
  }
  TagRecord tag;
  d.GetFileTag(h.widePath.c_str(), &tag);
}

}  // namespace
}  // namespace trelkin::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace trelkin::fuzz;
  Harness& h = State();
  // Named .mod, so that a file without any signature still reaches the MOD reader, which
  // takes such a file only under that name.
  h.modulePath = PrivateDir() + "/module.mod";
  h.widePath = Wide(h.modulePath);
  Slots().Init();
  // A .duh file loads only when DUMB knows each of its signal types: the tests' tone is one.
  trelkin::testing::RegisterTestSignalType();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 1) trelkin::fuzz::Play(data, size);
  return 0;
}
