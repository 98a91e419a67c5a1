// The plug-in driven in the orders that GSPlayer's own engine uses, through its file:
// - stop: StopDecode, then Seek(0) at once, to rewind for the next play;
// - play from stopped: StartDecode, then Decode in a loop;
// - a seek while stopped (the position bar, or a saved position resumed): Seek(t), and
//   StartDecode when the user presses play;
// - a seek during the final drain, after Decode gave the end: Seek(t), then StartDecode.
// What plays must be what DUMB plays from the position that Seek reported.

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "support/compare.h"
#include "support/module_writer.h"
#include "support/plugin_fixture.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

// GSPlayer's block at 44.1 kHz, 16-bit stereo.
constexpr std::uint32_t kBlock = 16384;

enum class Call { Start, DecodeBlock, PlayToEnd, Stop, SeekStart, SeekMiddle, SeekPastEnd };

struct EngineCase {
  const char* name;
  std::vector<Call> calls;  // made before the StartDecode whose playback is checked
  long fromUnits;           // where playback must go on from; -1: at the end at once
};

const EngineCase kCases[] = {
    {"stop, then Seek(0), then play", {Call::Start, Call::DecodeBlock, Call::DecodeBlock, Call::Stop, Call::SeekStart}, 0},
    {"a seek while stopped, then play",
     {Call::Start, Call::DecodeBlock, Call::Stop, Call::SeekStart, Call::SeekMiddle}, 98304},
    {"a saved position resumed right after OpenFile", {Call::SeekMiddle}, 98304},
    {"a seek during the final drain, then StartDecode", {Call::Start, Call::PlayToEnd, Call::SeekMiddle}, 98304},
    {"a seek past the end during the final drain", {Call::Start, Call::PlayToEnd, Call::SeekPastEnd}, -1},
    {"a seek past the end while stopped", {Call::Start, Call::DecodeBlock, Call::Stop, Call::SeekStart, Call::SeekPastEnd}, -1},
    // Once a seek's renderer has played, StartDecode starts again at 0, as it always has.
    {"StartDecode after a seek that played", {Call::Start, Call::SeekMiddle, Call::DecodeBlock}, 0},
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class PlayerEngineTest : public PluginTest, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(PlayerEngineTest, PlaysFromWhereTheSeekPlacedIt) {
  ModuleRecipe recipe;
  recipe.format = ModuleFormat::It;
  recipe.speed = 4;
  recipe.tempo = 160;
  recipe.rows = 16;
  recipe.orders = 3;  // 3.000 s
  const std::string path = ScratchDir() + "/engine.it";
  ASSERT_TRUE(WriteModuleFile(path, recipe));
  const PluginDescriptor& d = slots();
  FileInfo info;
  ASSERT_EQ(d.OpenFile(U16(path).c_str(), &info), 1);
  ASSERT_EQ(info.durationMs, 3000);

  std::vector<unsigned char> pcm(kBlock);
  for (const Call call : GetParam().calls) {
    WaveBlock block{pcm.data(), kBlock, 0};
    switch (call) {
      case Call::Start: ASSERT_EQ(d.StartDecode(), 1); break;
      case Call::DecodeBlock: ASSERT_EQ(d.Decode(&block), 0); break;
      case Call::PlayToEnd: {
        int result = 0;
        for (int n = 0; n < 1000 && (result = d.Decode(&block)) == 0; ++n) {
        }
        ASSERT_EQ(result, 1);
        break;
      }
      case Call::Stop: d.StopDecode(); break;
      case Call::SeekStart: ASSERT_EQ(d.Seek(0), 0); break;
      case Call::SeekMiddle: ASSERT_EQ(d.Seek(1500), 1500); break;
      case Call::SeekPastEnd: ASSERT_EQ(d.Seek(4000), 4000); break;
    }
  }

  ASSERT_EQ(d.StartDecode(), 1);
  if (GetParam().fromUnits < 0) {
    WaveBlock block{pcm.data(), kBlock, 0};
    EXPECT_EQ(d.Decode(&block), 1);
    EXPECT_EQ(block.recorded, 0u);
  } else {
    OracleStream reference;
    ASSERT_TRUE(reference.Open(path, OracleParams{}, GetParam().fromUnits));
    PlayOutcome outcome;
    EXPECT_TRUE(PlaysLike(d.Decode, 16, 2, reference, kBlock, std::numeric_limits<long>::max(), &outcome));
    EXPECT_TRUE(outcome.ended);
    EXPECT_NEAR(outcome.frames, (3LL * 65536 - GetParam().fromUnits) * 44100 / 65536, 2);
  }
  d.StopDecode();
  d.CloseFile();
}

std::string CaseName(const ::testing::TestParamInfo<EngineCase>& info) {
  std::string name;
  bool upper = true;
  for (const char* c = info.param.name; *c; ++c) {
    const bool word = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (!word) {
      upper = true;
      continue;
    }
    name += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Orders, PlayerEngineTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace trelkin
