// Our DUMB against unmodified DUMB 0.9.3 (the same tarball, built with the same flags as
// ours, DUMB's makefile's less associative math, by the same compiler, linked beside ours
// under prefixed names; makefile_flags_test.cpp has DUMB's own build): every real module of the
// corpus, and every fixture module that unmodified DUMB plays safely, must render the
// same bytes at every setting that changes the mixer's work. Whatever our patches do to
// make DUMB safe or faster, valid modules sound exactly as they always did.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/configs.h"
#include "support/crafted_modules.h"
#include "support/dumb_api.h"
#include "support/mixer_fixtures.h"
#include "support/module_writer.h"
#include "support/oracle.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

struct IdentityConfig {
  const char* name;
  int quality;
  int channels;
  int bits;
  std::int32_t rate;
  int volumePercent;  // the plug-in's Volume setting
  int maxToMix;
  bool looped;  // then the first 30 s
  std::uint32_t blockBytes;
};

constexpr std::uint32_t kMiB = 1u << 20;

// Not every combination: each value of each setting in several neighbourhoods, so that
// every resampler (quality x channels) meets every output width, rate, gain and block,
// and the volumes that are not binary fractions (30, 60, 99 %) are in every quality.
// A block is cut into whole frames: 4098 bytes are 4098 mono 8-bit frames, 2049 mono
// 16-bit ones and 1024 stereo 16-bit ones with the rest left over, as the plug-in cuts it.
const IdentityConfig kIdentityConfigs[] = {
    {"Cubic_Stereo16_44100_V100", 2, 2, 16, 44100, 100, 256, false, 4096},
    {"Aliasing_Mono8_8000_V30_Mix16_Block4098", 0, 1, 8, 8000, 30, 16, false, 4098},
    {"Linear_Stereo8_22050_V60_Block1MiB", 1, 2, 8, 22050, 60, 256, false, kMiB},
    {"Cubic_Mono16_48000_V99_Mix16", 2, 1, 16, 48000, 99, 16, false, 4096},
    {"Cubic_Stereo16_44100_V250_Looped_Block4098", 2, 2, 16, 44100, 250, 256, true, 4098},
    {"Aliasing_Stereo16_48000_V60", 0, 2, 16, 48000, 60, 256, false, 4096},
    {"Linear_Mono16_44100_V30_Looped_Block1MiB", 1, 1, 16, 44100, 30, 256, true, kMiB},
    {"Linear_Stereo16_8000_V99_Mix16_Block4098", 1, 2, 16, 8000, 99, 16, false, 4098},
    {"Aliasing_Stereo8_22050_V250_Mix16_Looped", 0, 2, 8, 22050, 250, 16, true, 4096},
    {"Cubic_Stereo16_22050_V30_Mix16_Block1MiB", 2, 2, 16, 22050, 30, 16, false, kMiB},
    {"Aliasing_Mono16_44100_V99_Block4098", 0, 1, 16, 44100, 99, 256, false, 4098},
    {"Cubic_Mono8_8000_V60_Looped", 2, 1, 8, 8000, 60, 256, true, 4096},
    {"Linear_Mono8_48000_V250_Block4098", 1, 1, 8, 48000, 250, 256, false, 4098},
    {"Cubic_Stereo8_44100_V60_Mix16_Block1MiB", 2, 2, 8, 44100, 60, 16, false, kMiB},
    // A frame a call: the vector loops of four frames never start, and every frame is
    // the scalar loop's, a block's first and last at once.
    {"Cubic_Mono8_8000_V99_Mix16_Looped_Block1", 2, 1, 8, 8000, 99, 16, true, 1},
};

void PrintTo(const IdentityConfig& c, std::ostream* os) { *os << c.name; }

OracleParams ParamsOf(const IdentityConfig& c) {
  OracleParams p;
  p.quality = c.quality;
  p.channels = c.channels;
  p.bits = c.bits;
  p.rate = c.rate;
  // The plug-in's own computation of the gain, so that the factors are the very floats
  // it hands DUMB: 0.3, 0.6 and 0.99 are not binary fractions.
  p.volume = static_cast<float>(c.volumePercent) * 0.01f;
  p.maxToMix = c.maxToMix;
  p.looped = c.looped;
  return p;
}

// Renders path with both DUMBs block by block and fails at the first byte that differs;
// false when unmodified DUMB refuses the file (then ours must refuse it too). From
// startUnits on, when given: from the run-through's checkpoint before it, or, without the
// run-through, after rendering silently from the start.
void RendersTheSame(const std::string& path, const IdentityConfig& c, bool* played, long startUnits = 0,
                    bool runthrough = true) {
  OracleParams params = ParamsOf(c);
  params.runthrough = runthrough;
  OracleStream ours(PatchedDumb());
  OracleStream upstream(UpstreamDumb());
  const bool upstreamLoads = upstream.Open(path, params, startUnits);
  ASSERT_EQ(ours.Open(path, params, startUnits), upstreamLoads);
  *played = upstreamLoads;
  if (!upstreamLoads) return;
  EXPECT_EQ(ours.LengthUnits(), upstream.LengthUnits());

  const std::size_t frameBytes = static_cast<std::size_t>(c.channels * c.bits / 8);
  const long blockFrames = static_cast<long>(c.blockBytes / frameBytes);
  const long long limit = c.looped ? 30LL * c.rate : -1;
  std::vector<unsigned char> a(c.blockBytes), b(c.blockBytes);
  long long done = 0;
  while (limit < 0 || done < limit) {
    long want = blockFrames;
    if (limit >= 0 && limit - done < want) want = static_cast<long>(limit - done);
    std::memset(a.data(), 0x5A, a.size());
    std::memset(b.data(), 0xA5, b.size());
    const long na = ours.Render(want, a.data());
    const long nb = upstream.Render(want, b.data());
    ASSERT_EQ(na, nb) << "frames rendered from frame " << done;
    if (nb <= 0) break;
    const std::size_t bytes = static_cast<std::size_t>(nb) * frameBytes;
    if (std::memcmp(a.data(), b.data(), bytes) != 0) {
      std::size_t i = 0;
      while (a[i] == b[i]) ++i;
      FAIL() << "first difference at byte " << (static_cast<long long>(done) * static_cast<long long>(frameBytes) +
                                                static_cast<long long>(i))
             << " (frame " << done + static_cast<long long>(i / frameBytes) << "): ours "
             << static_cast<int>(a[i]) << ", unmodified DUMB " << static_cast<int>(b[i]);
    }
    done += nb;
    if (nb < want) break;
  }
  EXPECT_GT(done, 0);
}

class CorpusIdentity : public ::testing::TestWithParam<std::tuple<IdentityConfig, std::string>> {};

TEST_P(CorpusIdentity, RendersLikeUnmodifiedDumb) {
  bool played = false;
  RendersTheSame(std::get<1>(GetParam()), std::get<0>(GetParam()), &played);
  if (!HasFatalFailure() && !played) GTEST_SKIP() << "DUMB refuses " << std::get<1>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusIdentity,
                         ::testing::Combine(::testing::ValuesIn(kIdentityConfigs),
                                            ::testing::ValuesIn(CorpusModules())),
                         [](const auto& info) {
                           return ModuleTestName(std::get<1>(info.param), std::get<0>(info.param).name);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusIdentity);

// The mixer's edge cases and packed samples (support/mixer_fixtures.h).
class FixtureIdentity : public ::testing::TestWithParam<std::tuple<IdentityConfig, MixerFixture>> {};

TEST_P(FixtureIdentity, RendersLikeUnmodifiedDumb) {
  const ModuleRecipe recipe = MixerFixtureRecipe(std::get<1>(GetParam()));
  ASSERT_TRUE(IsWritable(recipe));
  const std::string path = ScratchDir() + "/fixture.it";
  ASSERT_TRUE(WriteModuleFile(path, recipe));
  bool played = false;
  RendersTheSame(path, std::get<0>(GetParam()), &played);
  EXPECT_TRUE(played);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureIdentity,
                         ::testing::Combine(::testing::ValuesIn(kIdentityConfigs),
                                            ::testing::ValuesIn(MixerFixtures())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Started part way in, every voice has rendered nothing up to there, in the run-through
// or in the seek itself: where it lands, and what it sounds like from there, are as frame
// by frame. Two settings, whose resamplers keep their history differently, are enough.
class FixtureSeekIdentity : public ::testing::TestWithParam<std::tuple<MixerFixture, bool>> {};

TEST_P(FixtureSeekIdentity, StartsLikeUnmodifiedDumb) {
  const ModuleRecipe recipe = MixerFixtureRecipe(std::get<0>(GetParam()));
  const std::string path = ScratchDir() + "/fixture.it";
  ASSERT_TRUE(WriteModuleFile(path, recipe));
  for (const IdentityConfig& c : {kIdentityConfigs[0], kIdentityConfigs[1]}) {
    for (const long startUnits : {30000L, 77777L}) {
      SCOPED_TRACE(std::string(c.name) + " from unit " + std::to_string(startUnits));
      bool played = false;
      RendersTheSame(path, c, &played, startUnits, std::get<1>(GetParam()));
      EXPECT_TRUE(played);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureSeekIdentity,
                         ::testing::Combine(::testing::ValuesIn(MixerFixtures()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Runthrough" : "_FromTheStart");
                         });

// The crafted modules that unmodified DUMB plays without faulting: where our patches only
// made defined what it did anyway (a sum wrapping around), made faster what it did
// slowly (a loop passed thousands of times a frame), or kept within bounds what it let
// grow (the time a note loses in its loops), they must sound as it did.
class CraftedIdentity : public ::testing::TestWithParam<std::tuple<IdentityConfig, Crafted>> {};

TEST_P(CraftedIdentity, RendersLikeUnmodifiedDumb) {
  const Crafted& crafted = std::get<1>(GetParam());
  const std::string path = ScratchDir() + "/crafted";
  ASSERT_TRUE(WriteModuleFile(path, crafted.recipe));
  bool played = false;
  RendersTheSame(path, std::get<0>(GetParam()), &played);
  EXPECT_TRUE(played);
}

// The others make unmodified DUMB divide by zero, crash, hang (patterns of no rows, IT
// steps beyond an int, a released note given note-offs), read outside its buffers (XM key-off, patterns cut short), take
// minutes (loops passed one by one at S3M's highest speed), or are refused by it (files
// whose end is missing, whose complete modules are held to it below).
std::vector<Crafted> CraftedThatUpstreamPlays() {
  const std::string safe[] = {
      "IT loud voices piling up",
      "IT packed sample setting width 0",
      "IT packed sample setting width 40",
      "IT packed 16-bit sample setting width 0",
      "IT packed 16-bit sample setting width 40",
      "XM 16-bit sample whose deltas sum past an int",
      "IT sample length 2^31-1",
      "S3M sample length 2^31-1",
      "MOD sample length 0xFFFF words",
      "IT note released once from its sustain loop",
      "IT note released once from its ping-pong sustain loop",
  };
  // Where long has 64 bits, unmodified DUMB reads these lengths as ours now does in every
  // build; where it has 32, it leaves the sample out (or, for XM, refuses the file).
  static const char* const wideLong[] = {
      "IT sample length 2^31",   "IT sample length 2^32-2",  "S3M sample length 2^31",
      "S3M sample length 2^32-2", "XM sample length 2^31-1", "XM sample length 2^31",
      "XM sample length 2^32-2",
  };
  std::vector<Crafted> picked;
  for (const Crafted& c : CraftedModules()) {
    const bool wide = std::find(std::begin(wideLong), std::end(wideLong), c.name) != std::end(wideLong);
    if (std::find(std::begin(safe), std::end(safe), c.name) != std::end(safe) || (wide && sizeof(long) >= 8))
      picked.push_back(c);
  }
  return picked;
}

INSTANTIATE_TEST_SUITE_P(Crafted, CraftedIdentity,
                         ::testing::Combine(::testing::ValuesIn(kIdentityConfigs),
                                            ::testing::ValuesIn(CraftedThatUpstreamPlays())),
                         [](const auto& info) {
                           return ModuleTestName(std::get<1>(info.param).name, std::get<0>(info.param).name);
                         });

// Every name above is a crafted module's: none is dropped unseen.
TEST(CraftedIdentityList, NamesOnlyCraftedModules) { EXPECT_EQ(CraftedThatUpstreamPlays().size(), sizeof(long) >= 8 ? 18u : 11u); }

// The crafted files cut short, as the modules that they were cut from: DUMB refused the
// cut files, and the patches that play them now leave the complete ones as they were.
std::vector<Crafted> CraftedCutShort() {
  std::vector<Crafted> picked;
  for (const Crafted& c : CraftedModules()) {
    const Fault f = c.recipe.fault;
    if (f == Fault::CutInSampleData || f == Fault::CutInPatternData || f == Fault::ItPackedCutShort)
      picked.push_back(c);
  }
  return picked;
}

class UncutIdentity : public ::testing::TestWithParam<std::tuple<IdentityConfig, Crafted>> {};

TEST_P(UncutIdentity, RendersLikeUnmodifiedDumb) {
  const Crafted& crafted = std::get<1>(GetParam());
  const std::vector<unsigned char> bytes = WriteModuleUncut(crafted.recipe);
  const std::string path = ScratchDir() + "/uncut";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.flush());
  out.close();
  bool played = false;
  RendersTheSame(path, std::get<0>(GetParam()), &played);
  EXPECT_TRUE(played);
}

INSTANTIATE_TEST_SUITE_P(Uncut, UncutIdentity,
                         ::testing::Combine(::testing::ValuesIn(kIdentityConfigs),
                                            ::testing::ValuesIn(CraftedCutShort())),
                         [](const auto& info) {
                           return ModuleTestName(std::get<1>(info.param).name, std::get<0>(info.param).name);
                         });

// Each format cut in its sample data and in its pattern data, and the packed IT sample.
TEST(UncutIdentityList, HoldsEveryCutFixture) { EXPECT_EQ(CraftedCutShort().size(), 9u); }

}  // namespace
}  // namespace trelkin::testing
