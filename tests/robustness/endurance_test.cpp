// Ten hours of a song that loops for ever, through the plug-in file as the player plays it.
// DUMB counts a renderer's position in a `long` of 1/65536 s, which on 32-bit Windows
// passes 2^31 after 32768 s (9.1 h): the stream must go on past that point just as before,
// never ending, stalling or falling silent.
//
// It runs with the player's usual output, and with the cheapest output DUMB has (its
// positions advance in units of time whatever the output): 8-bit mono, the aliasing
// resampler, and 8192 Hz, a rate at which the song's ticks of exactly 1/64 s are 128 frames
// each. At that rate the song repeats every 8192 frames exactly, so each second of the ten
// hours can be compared, byte for byte, with the one before. (At 44100 Hz a frame is
// 97392 / 2^32 s, and the frames fall at the same place in the song only every 2^28.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/module_writer.h"
#include "support/plugin_fixture.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

constexpr long long kUnitsPerSecond = 65536;
constexpr long long kWrapUnits = 1LL << 31;  // where a 32-bit position overflows
constexpr long long kSeconds = 10 * 3600;
constexpr std::uint32_t kBlockBytes = 4096;  // the player's usual block

// One second exactly, looping back to its start: 16 rows at speed 4, tempo 160, whose
// ticks DUMB keeps exactly (1024 units), with the note on row 0.
ModuleRecipe LoopingSecond() {
  ModuleRecipe recipe = OneSecond(ModuleFormat::It);
  recipe.title = "Endless";
  recipe.loopBack = true;
  return recipe;
}

struct EnduranceCase {
  const char* name;
  const char* store;  // the settings, looped playback among them
  std::int32_t rate;
  std::int32_t channels;
  std::int32_t bits;
  bool repeatsEachSecond;  // whether a second's bytes equal the next one's
};

const EnduranceCase kCases[] = {
    {"PlayerDefaults", "LoopedPlayback=1\n", 44100, 2, 16, false},
    {"Cheapest", "SampleRate=8192\nMono=1\n8Bit=1\nResamplingQuality=0\nLoopedPlayback=1\n", 8192, 1, 8, true},
};

void PrintTo(const EnduranceCase& c, std::ostream* os) { *os << c.name; }

// Counts the frames, and the longest run of them in which every sample is silence.
class SilenceMeter {
 public:
  SilenceMeter(std::int32_t channels, std::int32_t bits) : channels_(channels), bits_(bits) {}

  void Add(const unsigned char* pcm, std::uint32_t bytes) {
    const std::uint32_t sampleBytes = static_cast<std::uint32_t>(bits_) / 8;
    const std::uint32_t frameBytes = sampleBytes * static_cast<std::uint32_t>(channels_);
    for (std::uint32_t at = 0; at + frameBytes <= bytes; at += frameBytes) {
      bool sound = false;
      for (std::uint32_t i = at; i < at + frameBytes; i += sampleBytes) {
        // 8-bit samples are unsigned, silence 0x80; 16-bit ones signed little-endian.
        sound = sound || (bits_ == 8 ? pcm[i] != 0x80 : (pcm[i] | pcm[i + 1]) != 0);
      }
      run_ = sound ? 0 : run_ + 1;
      if (run_ > longestRun_) {
        longestRun_ = run_;
        longestRunEnd_ = frames_;
      }
      ++frames_;
    }
  }
  long long frames() const { return frames_; }
  long long longestRun() const { return longestRun_; }
  long long longestRunEnd() const { return longestRunEnd_; }

 private:
  std::int32_t channels_;
  std::int32_t bits_;
  long long frames_ = 0;
  long long run_ = 0;
  long long longestRun_ = 0;
  long long longestRunEnd_ = 0;
};

class EnduranceTest : public PluginTest, public ::testing::WithParamInterface<EnduranceCase> {};

TEST_P(EnduranceTest, TenHoursOfLoopedPlaybackKeepComingPastTwoToThe31Units) {
  const EnduranceCase& c = GetParam();
  // The scratch folder first: making it empties it, and a file store lives there.
  const std::string path = ScratchDir() + "/endless.it";
  ASSERT_TRUE(WriteModuleFile(path, LoopingSecond()));
  WriteStore(store_, c.store);
  FileInfo info{};
  ASSERT_EQ(slots().OpenFile(U16(path).c_str(), &info), 1);
  ASSERT_EQ(info.sampleRate, c.rate);
  ASSERT_EQ(info.channels, c.channels);
  ASSERT_EQ(info.bits, c.bits);
  ASSERT_EQ(info.durationMs, 1000);
  ASSERT_EQ(slots().StartDecode(), 1);

  const std::uint32_t frameBytes = static_cast<std::uint32_t>(c.channels * c.bits / 8);
  const long long totalFrames = kSeconds * c.rate;
  const std::size_t secondBytes = static_cast<std::size_t>(c.rate) * frameBytes;
  ASSERT_TRUE(!c.repeatsEachSecond || secondBytes % kBlockBytes == 0) << "whole blocks to the second";
  std::vector<unsigned char> block(kBlockBytes);
  std::vector<unsigned char> second;
  std::vector<unsigned char> previous;
  SilenceMeter meter(c.channels, c.bits);
  long long unlike = 0;  // seconds unlike the one before
  long long firstUnlike = -1;
  while (meter.frames() < totalFrames) {
    // The last block asks only for the frames still wanted.
    const std::uint32_t want = static_cast<std::uint32_t>(
        std::min<long long>(kBlockBytes / frameBytes, totalFrames - meter.frames()) * frameBytes);
    WaveBlock wave{block.data(), want, 0};
    const int result = slots().Decode(&wave);
    // Stop at the first failure, saying where it came: a stream that ended at the wrap
    // would otherwise fail a million times over.
    ASSERT_EQ(result, 0) << "at frame " << meter.frames() << ", second " << meter.frames() / c.rate;
    ASSERT_EQ(wave.recorded, want) << "at frame " << meter.frames() << ", second " << meter.frames() / c.rate;
    meter.Add(block.data(), want);
    if (c.repeatsEachSecond) {
      second.insert(second.end(), block.begin(), block.begin() + want);
      if (second.size() == secondBytes) {
        const long long s = meter.frames() / c.rate - 1;
        // The first second starts from silence, every other one from the note of the one
        // before, which DUMB's click remover fades out over a few hundred frames: from the
        // second one on, each is the same.
        if (s >= 2 && second != previous && unlike++ == 0) firstUnlike = s;
        previous.swap(second);
        second.clear();
      }
    }
  }
  EXPECT_EQ(meter.frames(), totalFrames);
  EXPECT_GT(kSeconds * kUnitsPerSecond, kWrapUnits) << "the run passes the wrap";
  // The note sounds all through every second of the song: not one second may be silent.
  EXPECT_LT(meter.longestRun(), c.rate) << "silent up to frame " << meter.longestRunEnd();
  EXPECT_EQ(unlike, 0) << "the first unlike second is " << firstUnlike << "; the wrap is at second "
                       << kWrapUnits / kUnitsPerSecond;

  // A seek still works, from the new renderer it starts.
  EXPECT_EQ(slots().Seek(1500), 1500);
  WaveBlock wave{block.data(), kBlockBytes, 0};
  EXPECT_EQ(slots().Decode(&wave), 0);
  slots().StopDecode();
  slots().CloseFile();
}

INSTANTIATE_TEST_SUITE_P(Settings, EnduranceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EnduranceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace trelkin
