// The decoder on tiny modules of known length, against DUMB driven directly.

#include <dumb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "decoder.h"
#include "settings_store.h"
#include "support/compare.h"
#include "support/decoder_fixture.h"
#include "support/duh_fixture.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

constexpr ModuleFormat kFormats[] = {ModuleFormat::Mod, ModuleFormat::S3m, ModuleFormat::Xm,
                                     ModuleFormat::It};

bool SameInfo(const FileInfo& a, const FileInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

FileInfo Untouched() {
  FileInfo info;
  std::memset(&info, 0x5A, sizeof info);
  return info;
}

TEST_F(DecoderTest, DefaultsDescribeTheStream) {
  for (ModuleFormat format : kFormats) {
    const std::string path = Write(OneSecond(format), std::string("one") + Extension(format));
    FileInfo info = Untouched();
    ASSERT_EQ(Open(path, &info), 1) << path;
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.fourth, 1);
    EXPECT_EQ(info.durationMs, 1000) << path;  // 65536 units
    CloseFile();
  }
}

TEST_F(DecoderTest, WithoutTheRunthroughTheLengthIsUnknown) {
  Store("InitialRunthrough=0\n");
  for (ModuleFormat format : kFormats) {
    FileInfo info = Untouched();
    ASSERT_EQ(Open(Write(OneSecond(format), std::string("q") + Extension(format)), &info), 1);
    EXPECT_EQ(info.durationMs, 0);
    CloseFile();
  }
}

TEST_F(DecoderTest, UnitConversionTruncates) {
  const struct {
    long units;
    std::int32_t ms;
  } cases[] = {{65536, 1000}, {65535, 999}, {65, 0}, {66, 1}, {-1, 0}, {0, 0},
               {2147483647, 32767999}};
  for (const auto& c : cases) EXPECT_EQ(UnitsToMs(c.units), c.ms) << c.units;
}

TEST_F(DecoderTest, SeekStartsAtTheConvertedPosition) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::It);
  recipe.orders = 4;  // 4 s, so that every seek lands inside the song
  FileInfo info;
  ASSERT_EQ(Open(Write(recipe, "seek.it"), &info), 1);
  ASSERT_EQ(info.durationMs, 4000);
  const struct {
    std::int32_t ms;
    long units;
    int result;
  } cases[] = {
      {1000, 65536, 1000},
      {1, 65, 0},
      {2500, 163840, 2500},
      {-5, 0, 0},  // before the start: the start
      {std::numeric_limits<std::int32_t>::min(), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Seek(c.ms), c.result) << c.ms;
    ASSERT_NE(Decoder().renderer, nullptr);
    EXPECT_EQ(duh_sigrenderer_get_position(Decoder().renderer), c.units) << c.ms;
  }
}

TEST_F(DecoderTest, SeekFarPastTheSongStopsAtDumbsLastPosition) {
  Store("InitialRunthrough=0\n");  // so that the length is unknown and nothing else stops it
  FileInfo info;
  ASSERT_EQ(Open(Write(OneSecond(ModuleFormat::Xm), "far.xm"), &info), 1);
  // 2^31 units would not fit DUMB's 32-bit positions; the seek stops just short of it.
  const int reached = Seek(std::numeric_limits<std::int32_t>::max());
  ASSERT_NE(reached, -1);
  EXPECT_LE(reached, 32767999);
  WaveBlock block{nullptr, 0, 0};
  std::vector<unsigned char> pcm(4096);
  block.data = pcm.data();
  block.length = 4096;
  EXPECT_NE(Decode(&block), -1);  // whatever DUMB does there, it answers
}

// DUMB would play up to 9 hours of song silently to get past the end; the seek lands at
// the end instead, at once, and plays on from there as DUMB does from the end.
TEST_F(DecoderTest, SeekPastTheEndOfAKnownLengthLandsAtTheEnd) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::It);
  recipe.orders = 2;
  const std::string path = Write(recipe, "end.it");
  for (const char* store : {"", "LoopedPlayback=1\n"}) {
    Store(store);
    FileInfo info;
    ASSERT_EQ(Open(path, &info), 1);
    ASSERT_EQ(info.durationMs, 2000);
    for (std::int32_t ms : {2001, 60000, std::numeric_limits<std::int32_t>::max(), 2000}) {
      EXPECT_EQ(Seek(ms), 2000) << store << ms;
      ASSERT_NE(Decoder().renderer, nullptr);
      EXPECT_EQ(duh_sigrenderer_get_position(Decoder().renderer), 2 * 65536) << store << ms;
    }
    OracleParams params;
    params.looped = *store != '\0';
    OracleStream reference;
    ASSERT_TRUE(reference.Open(path, params, 2 * 65536));
    PlayOutcome outcome;
    ASSERT_TRUE(PlaysLike(reference, 4096, 3 * 44100, &outcome));
    EXPECT_EQ(outcome.ended, !params.looped) << store;
  }
}

TEST_F(DecoderTest, SeekPlaysLikeDumbFromThere) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::S3m);
  recipe.orders = 3;
  const std::string path = Write(recipe, "seek.s3m");
  FileInfo info;
  ASSERT_EQ(Open(path, &info), 1);
  ASSERT_EQ(Seek(1500), 1500);
  OracleStream reference;
  ASSERT_TRUE(reference.Open(path, OracleParams{}, 98304));
  EXPECT_TRUE(PlaysLike(reference, 4096, std::numeric_limits<long>::max()));
}

TEST_F(DecoderTest, BlockOf4098BytesTakes1024FramesAndLeavesTheRest) {
  const std::string path = Write(OneSecond(ModuleFormat::It), "b.it");
  FileInfo info;
  ASSERT_EQ(Open(path, &info), 1);
  ASSERT_EQ(StartDecode(), 1);
  OracleStream reference;
  ASSERT_TRUE(reference.Open(path, OracleParams{}));
  PlayOutcome outcome;
  ASSERT_TRUE(PlaysLike(reference, 4098, std::numeric_limits<long>::max(), &outcome));
  EXPECT_TRUE(outcome.ended);
  const long frames = ExpectedFrames(OneSecond(ModuleFormat::It), 44100);
  EXPECT_NEAR(frames, 44100, 1);  // one second
  EXPECT_EQ(outcome.frames, frames);
  EXPECT_EQ(outcome.lastBlockFrames, frames % 1024);
}

TEST_F(DecoderTest, Mono8BitSilenceIs128) {
  Store("Mono=1\n8Bit=1\n");
  ModuleRecipe recipe = OneSecond(ModuleFormat::Xm);
  recipe.note = false;
  FileInfo info;
  ASSERT_EQ(Open(Write(recipe, "quiet.xm"), &info), 1);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.bits, 8);
  ASSERT_EQ(StartDecode(), 1);
  std::vector<unsigned char> pcm(4096, 0);
  WaveBlock block{pcm.data(), 4096, 0};
  ASSERT_EQ(Decode(&block), 0);
  EXPECT_EQ(block.recorded, 4096u);  // one byte a frame
  for (unsigned char b : pcm) ASSERT_EQ(b, 128);
}

TEST_F(DecoderTest, EndsAtTheFirstLoopBackUnlessLooped) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::Mod);
  recipe.loop_back = true;
  const std::string path = Write(recipe, "loop.mod");
  FileInfo info;
  ASSERT_EQ(Open(path, &info), 1);
  ASSERT_EQ(StartDecode(), 1);
  {
    OracleStream reference;
    ASSERT_TRUE(reference.Open(path, OracleParams{}));
    PlayOutcome outcome;
    ASSERT_TRUE(PlaysLike(reference, 4096, std::numeric_limits<long>::max(), &outcome));
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.frames, ExpectedFrames(recipe, 44100));
    EXPECT_LT(outcome.lastBlockFrames, 1024);  // a short last block, then the end
  }

  Store("LoopedPlayback=1\n");
  ASSERT_EQ(Open(path, &info), 1);
  ASSERT_EQ(StartDecode(), 1);
  OracleParams looped;
  looped.looped = true;
  OracleStream reference;
  ASSERT_TRUE(reference.Open(path, looped));
  PlayOutcome outcome;
  ASSERT_TRUE(PlaysLike(reference, 4096, 5 * 44100, &outcome));
  EXPECT_FALSE(outcome.ended);
  EXPECT_GE(outcome.frames, 5 * 44100);
}

TEST_F(DecoderTest, XmSpeedZeroEndsTheStream) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::Xm);
  recipe.orders = 3;
  recipe.xm_speed_zero = true;
  const std::string path = Write(recipe, "stop.xm");
  FileInfo info;
  ASSERT_EQ(Open(path, &info), 1);
  ASSERT_EQ(StartDecode(), 1);
  OracleStream reference;
  ASSERT_TRUE(reference.Open(path, OracleParams{}));
  PlayOutcome outcome;
  ASSERT_TRUE(PlaysLike(reference, 4096, 60 * 44100, &outcome));
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.frames, ExpectedFrames(recipe, 44100));
}

TEST_F(DecoderTest, DuhIsTakenWhateverItsName) {
  RegisterTestSignalType();  // Init's DUMB knows no signal types of its own
  const std::string path = dir_ + "/x.txt";
  ASSERT_TRUE(WriteDuhFile(path, 2 * 65536));
  FileInfo info;
  ASSERT_EQ(Open(path, &info), 1);
  EXPECT_EQ(info.durationMs, 2000);
  ASSERT_EQ(StartDecode(), 1);
  std::vector<unsigned char> pcm(4096, 0);
  WaveBlock block{pcm.data(), 4096, 0};
  ASSERT_EQ(Decode(&block), 0);
  EXPECT_EQ(block.recorded, 4096u);
  EXPECT_NE(std::count(pcm.begin(), pcm.end(), 0), 4096);
}

TEST_F(DecoderTest, SettingsBecomeTheRenderFormat) {
  const std::string path = Write(OneSecond(ModuleFormat::It), "fmt.it");
  struct Case {
    const char* store;
    std::int32_t rate;  // reported and used
    float volume;
    int quality;  // written back into the decoder's copy and into DUMB
    int voices;
  } cases[] = {
      {"", 44100, 1.0f, 2, 256},
      {"Volume=250\n", 44100, 2.5f, 2, 256},
      {"Volume=0\n", 44100, 0.0f, 2, 256},
      {"ResamplingQuality=7\n", 44100, 1.0f, 2, 256},
      {"ResamplingQuality=-1\nItMaxToMix=0\n", 44100, 1.0f, 0, 1},
      {"ItMaxToMix=1000\n", 44100, 1.0f, 2, 256},
      {"SampleRate=22050\n", 22050, 1.0f, 2, 256},
      {"SampleRate=96000\n", 96000, 1.0f, 2, 256},  // used as stored
      {"SampleRate=0\n", 44100, 1.0f, 2, 256},      // no step exists for it: the default
      {"SampleRate=-8000\n", 44100, 1.0f, 2, 256},
  };
  for (const Case& c : cases) {
    Quit();  // from the defaults again: values missing from the store keep the last ones
    Init();
    Store(c.store);
    FileInfo info;
    ASSERT_EQ(Open(path, &info), 1) << c.store;
    EXPECT_EQ(info.sampleRate, c.rate) << c.store;
    EXPECT_EQ(Decoder().settings->sampleRate, c.rate) << c.store;
    EXPECT_EQ(Decoder().format.delta, static_cast<float>(65536.0 / c.rate)) << c.store;
    EXPECT_EQ(Decoder().format.volume, c.volume) << c.store;
    EXPECT_EQ(Decoder().settings->resamplingQuality, c.quality) << c.store;
    EXPECT_EQ(dumb_resampling_quality, c.quality) << c.store;
    EXPECT_EQ(Decoder().settings->itMaxToMix, c.voices) << c.store;
    EXPECT_EQ(dumb_it_max_to_mix, c.voices) << c.store;
    CloseFile();
  }
  // The clamps reach the decoder's copy only, never the store.
  Store("ResamplingQuality=7\n");
  FileInfo info;
  ASSERT_EQ(Open(path, &info), 1);
  Settings stored;
  ResetToDefaults(stored);
  LoadSettings(stored);
  EXPECT_EQ(stored.resamplingQuality, 7);
}

TEST_F(DecoderTest, TheStoreIsReadAtEveryOpen) {
  const std::string path = Write(OneSecond(ModuleFormat::S3m), "re.s3m");
  FileInfo info;
  Store("SampleRate=22050\nMono=1\n");
  ASSERT_EQ(Open(path, &info), 1);
  EXPECT_EQ(info.sampleRate, 22050);
  EXPECT_EQ(info.channels, 1);
  // A value removed from the store keeps the value last loaded.
  Store("Mono=0\n");
  ASSERT_EQ(Open(path, &info), 1);
  EXPECT_EQ(info.sampleRate, 22050);
  EXPECT_EQ(info.channels, 2);
  // The settings take effect even when the load fails.
  Store("8Bit=1\n");
  EXPECT_EQ(Open(dir_ + "/missing.it", &info), 0);
  EXPECT_EQ(Decoder().format.bits, 8);
}

TEST_F(DecoderTest, RefusalsLeaveTheInfoAlone) {
  const std::string notModule = dir_ + "/notes.it";
  WriteFile(notModule, "just some text, not a module\n");
  std::basic_string<Utf16Char> loneSurrogate = U16(Write(OneSecond(ModuleFormat::It), "a.it"));
  loneSurrogate.insert(loneSurrogate.size() - 3, 1, static_cast<Utf16Char>(0xD800));
  const std::basic_string<Utf16Char> cases[] = {
      U16(dir_ + "/missing.it"),
      U16(notModule),
      U16(""),
      loneSurrogate,
      U16(dir_ + "/" + std::string(300, 'n') + ".it"),  // longer than any path DUMB takes
  };
  for (const auto& path : cases) {
    FileInfo info = Untouched();
    EXPECT_EQ(OpenFile(path.c_str(), &info), 0);
    EXPECT_TRUE(SameInfo(info, Untouched()));
    EXPECT_EQ(Decoder().module, nullptr);
    EXPECT_EQ(StartDecode(), 0);
  }
  EXPECT_EQ(OpenFile(nullptr, nullptr), 0);
}

TEST_F(DecoderTest, CallsWithoutTheirObjectsFail) {
  std::vector<unsigned char> pcm(4096);
  WaveBlock block{pcm.data(), 4096, 0};
  EXPECT_EQ(Decode(&block), -1);
  EXPECT_EQ(Seek(0), -1);
  EXPECT_EQ(StartDecode(), 0);
  StopDecode();
  CloseFile();

  FileInfo info;
  ASSERT_EQ(Open(Write(OneSecond(ModuleFormat::It), "o.it"), &info), 1);
  EXPECT_EQ(Decode(&block), -1);  // open, but not started
  EXPECT_EQ(Decode(nullptr), -1);
  ASSERT_EQ(StartDecode(), 1);
  WaveBlock noData{nullptr, 4096, 0};
  EXPECT_EQ(Decode(&noData), -1);
  WaveBlock tiny{pcm.data(), 3, 0};  // under one frame: nothing can be produced
  EXPECT_EQ(Decode(&tiny), 1);
  EXPECT_EQ(tiny.recorded, 0u);
}

TEST_F(DecoderTest, WithoutInitNothingOpens) {
  const std::string path = Write(OneSecond(ModuleFormat::It), "n.it");
  Quit();
  FileInfo info = Untouched();
  EXPECT_EQ(Open(path, &info), 0);
  EXPECT_EQ(StartDecode(), 0);
  EXPECT_EQ(Seek(10), -1);
  Init();  // for TearDown's Quit
}

// Orders a real player never uses must neither leak nor touch freed objects; the
// sanitizer build proves the first, these checks the rest.
TEST_F(DecoderTest, CallsOutOfOrderAreSafe) {
  const std::string first = Write(OneSecond(ModuleFormat::It), "1.it");
  const std::string second = Write(OneSecond(ModuleFormat::Xm), "2.xm");
  FileInfo info;
  std::vector<unsigned char> pcm(4096);
  WaveBlock block{pcm.data(), 4096, 0};

  ASSERT_EQ(Open(first, &info), 1);
  ASSERT_EQ(StartDecode(), 1);
  ASSERT_EQ(Open(second, &info), 1);  // over a playing module
  EXPECT_EQ(Decoder().renderer, nullptr);
  EXPECT_EQ(Decode(&block), -1);
  ASSERT_EQ(StartDecode(), 1);
  ASSERT_EQ(StartDecode(), 1);  // over a live renderer
  EXPECT_EQ(Decode(&block), 0);
  EXPECT_EQ(Seek(500), 500);
  CloseFile();  // with a live renderer
  EXPECT_EQ(Decoder().renderer, nullptr);
  EXPECT_EQ(Decoder().module, nullptr);

  ASSERT_EQ(Open(first, &info), 1);
  EXPECT_EQ(Seek(250), 250);  // seek straight from Open
  Init();                     // again, without Quit
  EXPECT_EQ(Decoder().settings->volume, 100);
  Quit();  // with a module and a renderer held
  EXPECT_EQ(Decoder().module, nullptr);
  EXPECT_EQ(Decoder().settings, nullptr);
  Quit();  // twice
  Init();
  ASSERT_EQ(Open(second, &info), 1);
  ASSERT_EQ(StartDecode(), 1);
  EXPECT_EQ(Decode(&block), 0);
}

}  // namespace
}  // namespace trelkin
