// Which unmodified DUMB our bytes equal, and how far DUMB's own build is from them.
//
// Our DUMB, and the reference that identity_tests holds it to, are compiled with DUMB's
// makefile flags less associative math (-O2 -ffast-math -fno-associative-math
// -fomit-frame-pointer). DUMB's makefile keeps associative math, and with it GCC
// multiplies the gain by the song's global and mixing volumes before the note's own
// (calculate_volume() in itrender.c), each product rounded to float: where the gain is a
// binary fraction (Volume 100, 250) and the module's volumes small integers, every
// product is exact in either order and nothing moves; where it isn't (Volume 60, 30, 99)
// a voice's volume can come out a float step apart, and its samples an LSB. Each corpus
// module, a stretch of it at those volumes: ours must equal the reference byte for byte,
// and DUMB's own build must equal both at the binary fractions and stay within the bound
// at the others; how often it differs is printed, a figure for the READMEs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/configs.h"
#include "support/dumb_api.h"
#include "support/oracle.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

// The largest difference, in 16-bit steps, that DUMB's own build may show at a gain that
// is not a binary fraction.
constexpr int kMakefileBound = 2;
// Enough of each module for its voices to come and go; the whole corpus in seconds.
constexpr long kSeconds = 20;

struct Difference {
  long long samples = 0;
  long long differing = 0;
  int largest = 0;
};

// Renders path at volumePercent (the plug-in's computation of the gain) with our DUMB,
// the reference and DUMB's makefile build, side by side, 16-bit stereo at 44100 Hz, cubic.
// Fails where ours leaves the reference; returns how DUMB's own build differs from it.
Difference Compare(const std::string& path, int volumePercent, bool* played) {
  OracleParams p;
  p.volume = static_cast<float>(volumePercent) * 0.01f;
  p.runthrough = false;
  OracleStream ours(PatchedDumb()), reference(UpstreamDumb()), makefile(MakefileFlagsDumb());
  Difference d;
  *played = reference.Open(path, p);
  EXPECT_EQ(ours.Open(path, p), *played);
  EXPECT_EQ(makefile.Open(path, p), *played);
  if (!*played) return d;
  constexpr long kBlock = 4096;
  std::vector<std::int16_t> a(kBlock * 2), b(kBlock * 2), c(kBlock * 2);
  for (long done = 0; done < kSeconds * p.rate;) {
    const long na = ours.Render(kBlock, a.data());
    const long nb = reference.Render(kBlock, b.data());
    const long nc = makefile.Render(kBlock, c.data());
    EXPECT_EQ(na, nb);
    EXPECT_EQ(nc, nb);
    if (nb <= 0 || na != nb || nc != nb) break;
    const std::size_t n = static_cast<std::size_t>(nb) * 2;
    if (std::memcmp(a.data(), b.data(), n * sizeof a[0]) != 0) {
      ADD_FAILURE() << "ours leaves unmodified DUMB (our flags) in the block at frame " << done;
      break;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const int diff = std::abs(static_cast<int>(b[i]) - static_cast<int>(c[i]));
      d.differing += diff != 0;
      d.largest = std::max(d.largest, diff);
    }
    d.samples += static_cast<long long>(n);
    done += nb;
    if (nb < kBlock) break;
  }
  return d;
}

class MakefileFlags : public ::testing::TestWithParam<std::string> {};

TEST_P(MakefileFlags, OursAreTheReferenceAndDumbsBuildIsWithinAnLsbOrTwo) {
  for (const int volume : {100, 250, 60, 30, 99}) {
    SCOPED_TRACE("Volume " + std::to_string(volume));
    bool played = false;
    const Difference d = Compare(GetParam(), volume, &played);
    if (HasFailure()) return;
    if (!played) GTEST_SKIP() << "DUMB refuses " << GetParam();
    const double percent = d.samples ? 100.0 * static_cast<double>(d.differing) / static_cast<double>(d.samples) : 0;
    std::printf("Volume %3d: DUMB's makefile build differs in %lld of %lld samples (%.2f %%), by at most %d\n",
                volume, d.differing, d.samples, percent, d.largest);
    RecordProperty("differing_at_" + std::to_string(volume), std::to_string(d.differing));
    if (volume == 100 || volume == 250) {
      EXPECT_EQ(d.differing, 0) << "every product is exact at this gain, in whatever order";
    } else {
      EXPECT_LE(d.largest, kMakefileBound);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, MakefileFlags, ::testing::ValuesIn(CorpusModules()),
                         [](const auto& info) { return ModuleTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MakefileFlags);

}  // namespace
}  // namespace trelkin::testing
