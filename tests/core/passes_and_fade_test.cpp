// Stereo separation, the play count and the fade, held to what they promise with the
// expected output worked out apart from the decoder: from DUMB driven directly with the
// song looping, and from the formulas (the width M + s(L - M), a gain falling in a
// straight line to 0).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/decoder_fixture.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

constexpr long kRate = 44100;

class PassesTest : public PlayingTest {
 protected:
  // The decoder's stream from where it stands (after a Seek, or from the start) to its end,
  // or its first maxFrames frames.
  std::vector<std::int16_t> Stream(long maxFrames = 0) {
    const Played played = PlayToEnd(maxFrames > 0 ? maxFrames : 40L * 60 * kRate);
    if (maxFrames == 0) {
      EXPECT_TRUE(played.ended);
    }
    std::vector<std::int16_t> pcm(played.pcm.size() / 2);
    if (!pcm.empty()) std::memcpy(pcm.data(), played.pcm.data(), pcm.size() * 2);
    return pcm;
  }

  // DUMB's own looping stream of path from pos units, frames long.
  static std::vector<std::int16_t> Looped(const std::string& path, long frames, long pos = 0) {
    OracleParams params;
    params.looped = true;
    OracleStream reference;
    EXPECT_TRUE(reference.Open(path, params, pos));
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2);
    long done = 0;
    while (done < frames) {
      const long n = reference.Render(std::min(4096L, frames - done), pcm.data() + done * 2);
      if (n <= 0) break;
      done += n;
    }
    EXPECT_EQ(done, frames);
    return pcm;
  }

  std::string LoopingSecond(ModuleFormat format = ModuleFormat::Mod) {
    ModuleRecipe recipe = OneSecond(format);
    recipe.loopBack = true;
    return Write(recipe, "loop.mod");
  }
};

// The looped stream under the fade that starts `from` frames into it after `done` of its
// frames have gone, within one step of the conversion's rounding.
::testing::AssertionResult FadesLike(const std::vector<std::int16_t>& actual, const std::vector<std::int16_t>& looped,
                                     long from, long long done, long long fadeFrames) {
  if (actual.size() > looped.size()) return ::testing::AssertionFailure() << "longer than the reference";
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const long frame = static_cast<long>(i / 2);
    double expected = looped[i];
    if (frame >= from) expected *= static_cast<double>(fadeFrames - (done + frame - from)) / static_cast<double>(fadeFrames);
    if (std::abs(actual[i] - expected) > 1.5) {
      return ::testing::AssertionFailure() << "frame " << frame << ": " << actual[i] << ", expected " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(PassesTest, EachPassAfterTheFirstPlaysOnAsLoopedPlaybackDoes) {
  const std::string path = LoopingSecond();
  for (int count : {1, 2, 3}) {
    SCOPED_TRACE(count);
    for (bool runthrough : {true, false}) {
      SCOPED_TRACE(runthrough);
      Store("PlayCount=" + std::to_string(count) + "\nInitialRunthrough=" + (runthrough ? "1" : "0") + "\n");
      FileInfo info;
      ASSERT_EQ(Open(path, &info), 1);
      EXPECT_EQ(info.durationMs, runthrough ? count * 1000 : 0);
      const std::vector<std::int16_t> pcm = Stream();
      // A pass is 1 s, give or take the frame that DUMB's rounded step loses.
      const long frames = static_cast<long>(pcm.size() / 2);
      EXPECT_NEAR(frames, count * kRate, count);
      EXPECT_TRUE(pcm == Looped(path, frames));
    }
  }
}

TEST_F(PassesTest, TheFadeLowersTheContinuationToSilenceThenEnds) {
  const std::string path = LoopingSecond();
  for (bool runthrough : {true, false}) {
    SCOPED_TRACE(runthrough);
    Store(std::string("PlayCount=2\nFadeOut=500\nInitialRunthrough=") + (runthrough ? "1" : "0") + "\n");
    FileInfo info;
    ASSERT_EQ(Open(path, &info), 1);
    EXPECT_EQ(info.durationMs, runthrough ? 2500 : 0);
    const std::vector<std::int16_t> pcm = Stream();
    const long frames = static_cast<long>(pcm.size() / 2);
    const long twoPasses = frames - kRate / 2;  // the fade is exactly its 500 ms of frames
    EXPECT_NEAR(twoPasses, 2 * kRate, 2);
    const std::vector<std::int16_t> looped = Looped(path, 3 * kRate);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + twoPasses * 2, looped.begin()));  // unfaded up to it
    EXPECT_TRUE(FadesLike(pcm, looped, twoPasses, 0, kRate / 2));
    EXPECT_LE(std::abs(pcm[pcm.size() - 2]), 1);  // silence at the end
  }
  // Looped playback ignores both.
  Store("PlayCount=2\nFadeOut=500\nLoopedPlayback=1\n");
  FileInfo info;
  ASSERT_EQ(Open(path, &info), 1);
  const std::vector<std::int16_t> looped = Looped(path, 4 * kRate);
  const Played played = PlayToEnd(4 * kRate);
  EXPECT_FALSE(played.ended);
  EXPECT_EQ(0, std::memcmp(played.pcm.data(), looped.data(), static_cast<std::size_t>(4 * kRate * 4)));
}

// A seek into a later pass plays what looped playback plays from there, and ends where the
// last pass does; one into the fade starts at the fade's level for that point.
TEST_F(PassesTest, SeeksReachLaterPassesAndTheFade) {
  const std::string path = LoopingSecond();
  for (bool runthrough : {true, false}) {
    SCOPED_TRACE(runthrough);
    Store(std::string("PlayCount=2\nFadeOut=1000\nInitialRunthrough=") + (runthrough ? "1" : "0") + "\n");
    FileInfo info;
    ASSERT_EQ(Open(path, &info), 1);
    const struct {
      std::int32_t ms;
      long framesLeft;  // to the end of the stream
    } cases[] = {{1500, kRate / 2 + kRate}, {2000, kRate}, {2250, 3 * kRate / 4}, {2999, 44}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.ms);
      EXPECT_NEAR(Seek(c.ms), c.ms, 1);
      const std::vector<std::int16_t> pcm = Stream();
      EXPECT_NEAR(static_cast<double>(pcm.size() / 2), static_cast<double>(c.framesLeft), 1.0);
      const long pos = static_cast<long>(c.ms * 65.536);
      const std::vector<std::int16_t> looped = Looped(path, c.framesLeft + 2, pos);
      const long long twoPasses = 2 * 65536;
      const long toFade = static_cast<long>(std::max(0LL, (twoPasses - pos) * kRate / 65536));
      const long long done = pos > twoPasses ? ((pos - twoPasses) * kRate + 32768) / 65536 : 0;
      EXPECT_TRUE(FadesLike(pcm, looped, toFade, done, kRate));
    }
    EXPECT_EQ(Seek(3000), 3000);  // the end
    EXPECT_TRUE(Stream().empty());
  }
}

// Each side moves from the middle by the separation's share: L' = M + s(L - M), with
// M = (L + R) / 2, on the mix; checked on the default's output away from clipping.
TEST_F(PassesTest, SeparationScalesEachSidesDistanceFromTheMiddle) {
  std::vector<std::string> paths = {LoopingSecond()};
  const std::vector<std::string> corpus = CorpusModules();
  for (const std::string& m : corpus) {
    if (paths.size() < 3 && (m.find(".mod") != std::string::npos || m.find(".it") != std::string::npos)) paths.push_back(m);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Store("StereoSeparation=100\n");
    FileInfo info;
    ASSERT_EQ(Open(path, &info), 1);
    const std::vector<std::int16_t> wide = Stream(10 * kRate);
    for (int percent : {0, 50, 150, 200}) {
      SCOPED_TRACE(percent);
      Store("StereoSeparation=" + std::to_string(percent) + "\n");
      ASSERT_EQ(Open(path, &info), 1);
      const std::vector<std::int16_t> pcm = Stream(10 * kRate);
      ASSERT_EQ(pcm.size(), wide.size());
      const double s = percent / 100.0;
      double worst = 0;
      bool differs = false;
      for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const double l = wide[i], r = wide[i + 1], m = (l + r) / 2;
        const double el = m + s * (l - m), er = m + s * (r - m);
        if (std::abs(el) > 32000 || std::abs(er) > 32000 || std::abs(l) > 32000 || std::abs(r) > 32000) continue;
        worst = std::max({worst, std::abs(pcm[i] - el), std::abs(pcm[i + 1] - er)});
        differs = differs || pcm[i] != wide[i];
      }
      EXPECT_LE(worst, 1.5);
      EXPECT_TRUE(differs);
    }
  }
  // Mono output is the same at every separation.
  Store("Mono=1\n");
  FileInfo info;
  ASSERT_EQ(Open(paths[0], &info), 1);
  const Played mono = PlayToEnd(10 * kRate);
  Store("Mono=1\nStereoSeparation=30\n");
  ASSERT_EQ(Open(paths[0], &info), 1);
  EXPECT_TRUE(PlayToEnd(10 * kRate).pcm == mono.pcm);
}

// On real songs, whose later passes start elsewhere than the first, the passes are the
// looped stream's, to the byte, up to where the last one ends.
TEST_F(PassesTest, RealSongsPlayTheirPassesAsLoopedPlaybackDoes) {
  std::vector<std::string> paths;
  for (const std::string& m : CorpusModules()) {
    if (paths.size() < 2 && m.find(".duh") == std::string::npos) paths.push_back(m);
  }
  if (paths.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Store("PlayCount=3\n");
    FileInfo info;
    ASSERT_EQ(Open(path, &info), 1);
    const std::vector<std::int16_t> pcm = Stream();
    EXPECT_TRUE(pcm == Looped(path, static_cast<long>(pcm.size() / 2)));
  }
}

// On real songs, whose later passes start elsewhere than the first, the duration is the
// length rendered, to the millisecond, at every count, with and without a fade.
TEST_F(PassesTest, DurationsAreTheLengthsRendered) {
  std::vector<std::string> paths;
  for (const std::string& m : CorpusModules()) {
    if (paths.size() < 3 && m.find(".duh") == std::string::npos) paths.push_back(m);
  }
  if (paths.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string& path : paths) {
    for (int count : {1, 2, 3}) {
      for (int fade : {0, 2000}) {
        SCOPED_TRACE(path + " count " + std::to_string(count) + " fade " + std::to_string(fade));
        Store("PlayCount=" + std::to_string(count) + "\nFadeOut=" + std::to_string(fade) + "\n");
        FileInfo info;
        ASSERT_EQ(Open(path, &info), 1);
        const long frames = static_cast<long>(Stream().size() / 2);
        EXPECT_NEAR(info.durationMs, frames * 1000.0 / kRate, 1.0);
      }
    }
  }
}

}  // namespace
}  // namespace trelkin::testing
