// The decoder on tiny modules of known length, against DUMB driven directly.

#include <dumb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "decoder.h"
#include "settings_store.h"
#include "support/compare.h"
#include "support/decoder_fixture.h"
#include "support/duh_fixture.h"

// core_tests link with --wrap=duh_start_sigrenderer (tests/core/CMakeLists.txt), so every call
// of it comes here first: a test can make the next starts fail, as DUMB's do when memory
// runs out, without any hook in the decoder itself.
namespace {
int startsToFail = 0;
}  // namespace

extern "C" DUH_SIGRENDERER* __real_duh_start_sigrenderer(DUH* duh, int sig, int nChannels, long pos);
extern "C" DUH_SIGRENDERER* __wrap_duh_start_sigrenderer(DUH* duh, int sig, int nChannels, long pos) {
  if (startsToFail > 0) {
    --startsToFail;
    return nullptr;
  }
  return __real_duh_start_sigrenderer(duh, sig, nChannels, pos);
}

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
    EXPECT_EQ(info.bitrateKbps, 1);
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

// DUMB keeps a renderer's position in a long of 1/65536 s, which on 32-bit Windows
// overflows at 2^31 units, 9.1 hours in. Ten hours of playing are left to the endurance
// test; this seeks to two seconds short of that point and plays on across it, which must
// sound exactly as the same seconds of the loop did near the start. At 8192 Hz the looping
// five seconds are 40960 frames exactly, so the two stretches start at the same place in
// the song.
TEST_F(DecoderTest, PlaysOnAcrossTwoToThe31Units) {
  Store("SampleRate=8192\nMono=1\n8Bit=1\nLoopedPlayback=1\n");
  // A 5 s song at the slowest tempo, its note's loop crossed three times a second: a seek
  // plays the song silently from its start, and stops at a limit of work, which 9.1 hours
  // of 12.8 ticks a second stay within.
  ModuleRecipe recipe = OneSecond(ModuleFormat::It);
  recipe.loopBack = true;
  recipe.tempo = 32;
  recipe.sampleSpeed = 100;
  FileInfo info;
  ASSERT_EQ(Open(Write(recipe, "loop.it"), &info), 1);
  ASSERT_EQ(info.sampleRate, 8192);
  constexpr std::int32_t kBeforeWrapMs = 32766000;  // 2^31 - 2 x 65536 units
  constexpr long long kWrap = 1LL << 31;
  const auto play = [](std::int32_t fromMs, std::vector<unsigned char>& pcm) {
    ASSERT_EQ(Seek(fromMs), fromMs);
    pcm.assign(3 * 8192, 0);
    for (std::size_t at = 0; at < pcm.size(); at += 4096) {
      WaveBlock block{pcm.data() + at, 4096, 0};
      ASSERT_EQ(Decode(&block), 0) << fromMs << " ms, then " << at << " frames";
      ASSERT_EQ(block.recorded, 4096u);
    }
  };
  std::vector<unsigned char> early, across;
  ASSERT_NO_FATAL_FAILURE(play(1000, early));
  ASSERT_NO_FATAL_FAILURE(play(kBeforeWrapMs, across));
  EXPECT_TRUE(early == across);
  // Where long has 64 bits DUMB's position passes 2^31 like any other number. Where it has
  // 32 it overflows (rendsig.c adds to it without a check) and wraps to a negative number,
  // which no part of the plug-in reads: Seek asks for the position only of a renderer it
  // has just started, at 2^31 - 1 units at most, and Decode never asks.
  const long long position = duh_sigrenderer_get_position(Decoder().renderer);
  const long long reached = kWrap + 65536;
  EXPECT_EQ(position, sizeof(long) > 4 ? reached : reached - (1LL << 32));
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
  PlayOutcome outcome;
  ASSERT_TRUE(PlaysLikeDumb(path, OracleParams{}, 4098, std::numeric_limits<long>::max(), &outcome));
  EXPECT_TRUE(outcome.ended);
  const long frames = ExpectedFrames(OneSecond(ModuleFormat::It), 44100);
  EXPECT_NEAR(frames, 44100, 1);  // one second
  EXPECT_EQ(outcome.frames, frames);
  EXPECT_EQ(outcome.lastBlockFrames, frames % 1024);
}

// DUMB stores 16-bit output through a short*, which at an odd address is an unaligned
// store (on ARMv5 the wrong bytes, or a fault; under UBSan, in the asan build, a
// failure). A player's buffer at an odd address gets the very bytes of an aligned one,
// a frame fewer a block where a frame would reach past its end, and the one frame of a
// block with room for no more.
TEST_F(PlayingTest, ABufferAtAnOddAddressGetsTheSameBytes) {
  const struct {
    const char* settings;
    std::uint32_t length;
  } table[] = {
      {"", 4096}, {"", 4097}, {"", 4}, {"Mono=1\n", 4095}, {"Mono=1\n", 2},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(::testing::Message() << row.settings << row.length << " bytes");
    Store(row.settings);
    FileInfo info;
    ASSERT_EQ(Open(Write(OneSecond(ModuleFormat::It), "odd.it"), &info), 1);
    const Played aligned = PlayToEnd(std::numeric_limits<long>::max());
    ASSERT_TRUE(aligned.ended);

    ASSERT_EQ(StartDecode(), 1);
    std::vector<unsigned char> storage(row.length + 2);
    unsigned char* odd = storage.data() + 1;  // vector data is aligned, so this is odd
    std::vector<unsigned char> pcm;
    for (;;) {
      WaveBlock block{odd, row.length, 0};
      const int result = Decode(&block);
      if (result != 0) {
        EXPECT_EQ(result, 1);
        break;
      }
      ASSERT_GT(block.recorded, 0u);
      ASSERT_LE(block.recorded, row.length);
      pcm.insert(pcm.end(), odd, odd + block.recorded);
    }
    StopDecode();
    CloseFile();
    EXPECT_EQ(pcm.size(), aligned.pcm.size());
    EXPECT_TRUE(pcm == aligned.pcm);
  }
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
  recipe.loopBack = true;
  const std::string path = Write(recipe, "loop.mod");
  {
    PlayOutcome outcome;
    ASSERT_TRUE(PlaysLikeDumb(path, OracleParams{}, 4096, std::numeric_limits<long>::max(), &outcome));
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.frames, ExpectedFrames(recipe, 44100));
    EXPECT_LT(outcome.lastBlockFrames, 1024);  // a short last block, then the end
  }

  Store("LoopedPlayback=1\n");
  OracleParams looped;
  looped.looped = true;
  PlayOutcome outcome;
  ASSERT_TRUE(PlaysLikeDumb(path, looped, 4096, 5 * 44100, &outcome));
  EXPECT_FALSE(outcome.ended);
  EXPECT_GE(outcome.frames, 5 * 44100);
}

TEST_F(DecoderTest, XmSpeedZeroEndsTheStream) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::Xm);
  recipe.orders = 3;
  recipe.xmSpeedZero = true;
  const std::string path = Write(recipe, "stop.xm");
  PlayOutcome outcome;
  ASSERT_TRUE(PlaysLikeDumb(path, OracleParams{}, 4096, 60 * 44100, &outcome));
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.frames, ExpectedFrames(recipe, 44100));
}

// A seek past the point where a song stops by speed zero renders across that point before
// the stop is armed, and DUMB then sits at speed zero for ever. With a measured length, a
// seek at or past it is the end of the stream, and so is such a seek made while stopped,
// which the next StartDecode plays on from.
TEST_F(DecoderTest, ASeekPastTheEndOfASongThatStopsBySpeedZeroEnds) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::Xm);
  recipe.orders = 3;
  recipe.xmSpeedZero = true;
  const std::string path = Write(recipe, "stop.xm");
  FileInfo info;
  ASSERT_EQ(Open(path, &info), 1);
  const long length = ExpectedLength(recipe);
  ASSERT_EQ(info.durationMs, UnitsToMs(length));
  const std::int32_t pastMs = info.durationMs + 1;  // the first millisecond at or past it
  ASSERT_GE(static_cast<long>(pastMs * 65.536), length);
  std::vector<unsigned char> pcm(16384);
  const struct {
    const char* how;
    bool stopFirst;  // StopDecode, Seek(0), then the seek, then StartDecode, as a player does
    std::int32_t ms;
  } cases[] = {
      {"just past the end", false, pastMs},
      {"seconds past the end", false, info.durationMs + 5000},
      {"as far as positions go", false, std::numeric_limits<std::int32_t>::max()},
      {"just past the end while stopped", true, pastMs},
      {"seconds past the end while stopped", true, info.durationMs + 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(StartDecode(), 1);
    WaveBlock block{pcm.data(), 16384, 0};
    ASSERT_EQ(Decode(&block), 0);
    if (c.stopFirst) {
      StopDecode();
      ASSERT_EQ(Seek(0), 0);
    }
    EXPECT_EQ(Seek(c.ms), UnitsToMs(std::min<long long>(static_cast<long long>(c.ms * 65.536), 0x7FFFFFFF)));
    if (c.stopFirst) {
      ASSERT_EQ(StartDecode(), 1);
    }
    block.recorded = 0;
    EXPECT_EQ(Decode(&block), 1);
    EXPECT_EQ(block.recorded, 0u);
    EXPECT_EQ(Decode(&block), 1);  // and stays there
    StopDecode();
  }
  // A seek short of the end plays to it as DUMB does, and ends.
  ASSERT_GT(info.durationMs, 2500);
  ASSERT_EQ(Seek(2500), 2500);
  OracleStream reference;
  ASSERT_TRUE(reference.Open(path, OracleParams{}, 163840));
  PlayOutcome outcome;
  ASSERT_TRUE(PlaysLike(reference, 4096, 60 * 44100, &outcome));
  EXPECT_TRUE(outcome.ended);
}

// Without the run-through nothing tells where a song ends, and the same seek leaves DUMB at
// speed zero for ever; so such a stream ends where DUMB's 32-bit positions end, a second
// short of 2^31 units, 9.1 hours in, as far as a seek reaches. Long songs play on as far.
TEST_F(DecoderTest, WithoutALengthAStreamEndsWhereDumbsPositionsEnd) {
  Store("InitialRunthrough=0\n");
  // At the slowest tempo, and silent, so that the seek's silent play from the start gets
  // that far within its limit of work.
  ModuleRecipe recipe = OneSecond(ModuleFormat::Xm);
  recipe.orders = 3;
  recipe.xmSpeedZero = true;
  recipe.tempo = 32;
  recipe.note = false;
  FileInfo info;
  ASSERT_EQ(Open(Write(recipe, "stop.xm"), &info), 1);
  ASSERT_EQ(info.durationMs, 0);
  constexpr long long kLast = 0x7FFFFFFFLL - 65536;
  constexpr std::int32_t kFromMs = 32766000;  // 2^31 - 2 x 65536 units: a second before it
  ASSERT_EQ(Seek(kFromMs), kFromMs);
  std::vector<unsigned char> pcm(16384);
  long frames = 0;
  int result = 0;
  while (frames < 10 * 44100 && (result = [&] {
           WaveBlock block{pcm.data(), 16384, 0};
           const int r = Decode(&block);
           frames += static_cast<long>(block.recorded / 4);
           return r;
         }()) == 0) {
  }
  EXPECT_EQ(result, 1);
  const long long left = kLast - static_cast<long long>(kFromMs * 65.536);
  EXPECT_NEAR(frames, left * 44100 / 65536, 1);
  EXPECT_LE(duh_sigrenderer_get_position(Decoder().renderer), kLast + 1);
  // A seek there is at the end at once.
  EXPECT_EQ(Seek(std::numeric_limits<std::int32_t>::max()), 32767999);
  WaveBlock block{pcm.data(), 16384, 0};
  EXPECT_EQ(Decode(&block), 1);
}

// A seek that can't start its renderer (DUMB out of memory) leaves the song playing where
// it was; the seek reports -1. So does one placed while stopped, which StartDecode keeps.
TEST_F(DecoderTest, AFailedSeekLeavesPlaybackWhereItWas) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::It);
  recipe.orders = 3;
  const std::string path = Write(recipe, "keep.it");
  FileInfo info;
  ASSERT_EQ(Open(path, &info), 1);
  startsToFail = 1;
  EXPECT_EQ(Seek(500), -1);  // nothing playing: nothing to keep
  std::vector<unsigned char> pcm(4096);
  WaveBlock block{pcm.data(), 4096, 0};
  EXPECT_EQ(Decode(&block), -1);

  for (const bool placedBySeek : {false, true}) {
    SCOPED_TRACE(placedBySeek ? "a seek's renderer, not yet played" : "a playing renderer");
    OracleStream reference;
    if (placedBySeek) {
      ASSERT_EQ(Seek(1000), 1000);
      ASSERT_TRUE(reference.Open(path, OracleParams{}, 65536));
    } else {
      ASSERT_EQ(StartDecode(), 1);
      ASSERT_TRUE(reference.Open(path, OracleParams{}));
      ASSERT_TRUE(PlaysLike(reference, 4096, 10 * 1024));
    }
    startsToFail = 1;
    EXPECT_EQ(Seek(2000), -1);
    EXPECT_EQ(startsToFail, 0);  // the start was tried, and failed
    if (placedBySeek) {
      EXPECT_EQ(StartDecode(), 1);
    }
    PlayOutcome outcome;
    EXPECT_TRUE(PlaysLike(reference, 4096, std::numeric_limits<long>::max(), &outcome));
    EXPECT_TRUE(outcome.ended);
    StopDecode();
  }
  // StartDecode itself still fails as before: 0, and nothing to play.
  startsToFail = 1;
  EXPECT_EQ(StartDecode(), 0);
  EXPECT_EQ(Decode(&block), -1);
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

// The player offers every file it plays to the plug-in first, so the file's content must
// pick its reader: a signature, under any name; and only for the old 15-sample MOD, which
// has none, a .mod name.
TEST_F(PlayingTest, TheSignatureOrTheModNamePicksTheReader) {
  const auto bytes = [](ModuleFormat format, Fault fault, const std::string& title) {
    ModuleRecipe recipe = OneSecond(format);
    recipe.title = title;
    recipe.fault = fault;
    return WriteModule(recipe);
  };
  const auto old = [&](const std::string& title) { return bytes(ModuleFormat::Mod, Fault::ModFifteenSamples, title); };
  // An XM of a version that the XM reader doesn't read (1.03 for its 1.04).
  const auto brokenXm = [&] {
    std::vector<unsigned char> xm = bytes(ModuleFormat::Xm, Fault::None, "Broken");
    constexpr std::size_t kVersion = 58;  // after the ID, title, 0x1A and tracker name
    xm[kVersion] = 0x03;
    return xm;
  };
  const struct {
    const char* name;
    std::vector<unsigned char> file;
    bool opens;
  } cases[] = {
      {"old.mod", old("Fifteen"), true},
      {"OLD.MoD", old("Fifteen"), true},
      {"old.xm", old("Fifteen"), false},
      {"old.mod.part", old("Fifteen"), false},
      {"old", old("Fifteen"), false},
      {"tagged.xm", bytes(ModuleFormat::Mod, Fault::None, "Tagged"), true},
      {"tagged.bin", bytes(ModuleFormat::Mod, Fault::ModFlt8, "Tagged"), true},
      {"impulse.xm", bytes(ModuleFormat::It, Fault::None, "Impulse"), true},
      {"extended.it", bytes(ModuleFormat::Xm, Fault::None, "Extended"), true},
      {"scream.mod", bytes(ModuleFormat::S3m, Fault::None, "Scream"), true},
      // A signature that its reader refuses goes nowhere else: the MOD reader would take
      // these, 15-sample modules whose names begin like an XM's or an IT's header, and
      // play them as noise.
      {"not-xm.mod", old("Extended Module: xyz"), false},
      {"not-it.mod", old("IMPMpostor"), false},
      {"broken.xm", brokenXm(), false},
      // Named .mod, but beginning as another kind of audio file does.
      {"wave.mod", old("RIFF\x24\x10\0\0WAVEfmt "), false},
      {"tagged-mp3.mod", old("ID3\x03\0\0\0\0\x10\0TIT2"), false},
      {"mp3-frame.mod", old("\xFF\xFB\x90\x64"), false},
      {"vorbis.mod", old("OggS"), false},
      {"flac.mod", old("fLaC"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    const Opened opened = OpenAndTag(WriteBytes(c.file, c.name));
    EXPECT_EQ(opened.open, c.opens ? 1 : 0);
    EXPECT_EQ(opened.tag, c.opens ? 1 : 0);
    if (c.opens) {
      EXPECT_EQ(opened.info.durationMs, 1000);
    }
    CloseFile();
  }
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
      // DUMB's 16.16 step, 65536 / rate units, overflows its int at 2 Hz and below, and
      // below 8000 Hz one block would hold seconds to minutes of song.
      {"SampleRate=2\n", 44100, 1.0f, 2, 256},
      {"SampleRate=1\n", 44100, 1.0f, 2, 256},
      {"SampleRate=3\n", 44100, 1.0f, 2, 256},
      {"SampleRate=7999\n", 44100, 1.0f, 2, 256},
      {"SampleRate=8000\n", 8000, 1.0f, 2, 256},
      // DUMB's filter takes the rate for an int, beyond which a rate near 2^31 rounds.
      {"SampleRate=1073741824\n", 1073741824, 1.0f, 2, 256},
      {"SampleRate=1073741825\n", 44100, 1.0f, 2, 256},
      {"SampleRate=2147483647\n", 44100, 1.0f, 2, 256},
      // Beyond what DUMB's mixer holds, the loudest it plays cleanly (LoudVolumesClip...).
      {"Volume=399\n", 44100, 399 * 0.01f, 2, 256},
      {"Volume=400\n", 44100, 399 * 0.01f, 2, 256},
      {"Volume=2147483647\n", 44100, 399 * 0.01f, 2, 256},
      {"Volume=-2147483648\n", 44100, -399 * 0.01f, 2, 256},
      {"Volume=-100\n", 44100, -1.0f, 2, 256},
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

// Every frame of the file at the stored settings, 16-bit stereo.
std::vector<std::int16_t> RenderAll(const std::string& path) {
  std::vector<std::int16_t> pcm;
  FileInfo info;
  if (OpenFile(U16(path).c_str(), &info) != 1 || StartDecode() != 1) return pcm;
  std::vector<std::int16_t> buffer(2048);
  for (;;) {
    WaveBlock block{buffer.data(), 4096, 0};
    if (Decode(&block) != 0) break;
    pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + block.recorded / 2);
  }
  CloseFile();
  return pcm;
}

// DUMB scales each voice by its volume in 16.16 fixed point shifted left by 12 bits in an
// int, and a MOD's channels are panned hard: a square wave at full volume there wrapped
// around into noise from 16 times up (and a stored volume of millions overflowed DUMB's
// float-to-int conversion). The loudest volume it plays is 3.99 times, clipped like any
// loud sound, however loud the store asks for.
TEST_F(DecoderTest, LoudVolumesClipInsteadOfWrappingAround) {
  const std::string path = Write(OneSecond(ModuleFormat::Mod), "loud.mod");
  const std::vector<std::int16_t> normal = RenderAll(path);
  ASSERT_EQ(normal.size(), 2u * ExpectedFrames(OneSecond(ModuleFormat::Mod), 44100));
  Store("Volume=399\n");
  const std::vector<std::int16_t> loudest = RenderAll(path);
  ASSERT_EQ(loudest.size(), normal.size());
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < normal.size(); ++i) {
    const double expected = std::clamp(normal[i] * 3.99, -32768.0, 32767.0);
    ASSERT_NEAR(loudest[i], expected, 10.0) << "sample " << i;  // DUMB rounds in fixed point
    if (expected == 32767.0 || expected == -32768.0) ++clipped;
  }
  EXPECT_GT(clipped, 0u);  // loud enough to clip, so loud enough to have wrapped
  for (const char* store : {"Volume=1600\n", "Volume=2147483647\n"}) {
    Store(store);
    EXPECT_EQ(RenderAll(path), loudest) << store;
  }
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
