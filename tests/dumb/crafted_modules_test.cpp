// Modules as crafted or damaged files hold them, played through the decoder as
// the host plays them. Each is a fault that Debian's DUMB crashed, hung, exited
// or ran out of memory on, and that our DUMB patch set
// (third_party/dumb/patches) mends: now each file is refused cleanly (OpenFile
// and GetFileTag give 0) or plays for a known length, in bounded memory, with
// and without the initial run-through.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder.h"
#include "support/crafted_modules.h"
#include "support/decoder_fixture.h"
#include "support/duh_fixture.h"
#include "support/module_writer.h"
#include "support/test_env.h"
#include "tags.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

constexpr long kRate = 44100;  // the default SampleRate
// What an open may add to the process's peak memory. Every fixture is a few
// KiB; the faults asked for gigabytes.
constexpr std::size_t kOpenMemoryLimit = std::size_t{200} << 20;
// Where DUMB's run-through stops, and the length it then reports: three hours.
constexpr std::int32_t kRunthroughLimitMs = 3 * 60 * 60 * 1000;

bool AllZero(const std::vector<unsigned char> &pcm) {
  for (const unsigned char byte : pcm)
    if (byte != 0) return false;
  return true;
}

class CraftedModulesTest : public PlayingTest {};

TEST(CraftedFixtures, EachFaultGoesOnlyWhereItCanBeWritten) {
  const struct {
    ModuleFormat format;
    Fault fault;
    bool writable;
  } table[] = {
      {ModuleFormat::Mod, Fault::TempoZero, false},
      {ModuleFormat::Mod, Fault::SampleSpeedZero, false},
      {ModuleFormat::Xm, Fault::SampleSpeedZero, false},
      {ModuleFormat::It, Fault::XmKeyOffForeignInstrument, false},
      {ModuleFormat::S3m, Fault::ModFlt8, false},
      {ModuleFormat::Xm, Fault::ItPackedStereoSample, false},
      {ModuleFormat::Mod, Fault::SampleLengthBeyondFile, false},
      {ModuleFormat::S3m, Fault::EmptyPatterns, false},
      {ModuleFormat::Xm, Fault::ItPatternCutShort, false},
      {ModuleFormat::Mod, Fault::ModFlt8, true},
      {ModuleFormat::Xm, Fault::EmptyPatterns, true},
      {ModuleFormat::It, Fault::XmPatternCutShort, false},
      {ModuleFormat::S3m, Fault::XmLong16BitSample, false},
      {ModuleFormat::Xm, Fault::ItPackedWidthZero, false},
      {ModuleFormat::S3m, Fault::ItManyLoudVoices, false},
      {ModuleFormat::Xm, Fault::TinyLoop, false},
      {ModuleFormat::S3m, Fault::TinyPingPongLoop, false},
      {ModuleFormat::S3m, Fault::TinyLoop, true},
      {ModuleFormat::It, Fault::S3mAdlibInstrument, false},
  };
  for (const auto &row : table) {
    const ModuleRecipe recipe = TwoSeconds(row.format, row.fault);
    EXPECT_EQ(IsWritable(recipe), row.writable) << Extension(row.format);
  }
  ModuleRecipe looped = TwoSeconds(ModuleFormat::It, Fault::EmptyPatterns);
  looped.loopBack = true;  // no row to hold the jump
  EXPECT_FALSE(IsWritable(looped));
  ModuleRecipe oneRow = TwoSeconds(ModuleFormat::Xm, Fault::XmKeyOffForeignInstrument);
  oneRow.rows = 1;  // no row 1 for the key-off
  EXPECT_FALSE(IsWritable(oneRow));
}

TEST(CraftedFixtures, TheFaultsAreWhereTheReadersLook) {
  // A pattern's packed data are counted by a 16-bit field, which the cut
  // pattern fills. Its offset follows the header, the three orders and the
  // sample's offset.
  const std::vector<unsigned char> cut =
      WriteModule(TwoSeconds(ModuleFormat::It, Fault::ItPatternCutShort));
  const auto le = [&cut](std::size_t at, int bytes) {
    unsigned long value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | cut[at + static_cast<std::size_t>(i)];
    return value;
  };
  const std::size_t pattern = le(0xC0 + 3 + 4, 4);
  ASSERT_LT(pattern + 8 + 65535, cut.size());
  EXPECT_EQ(le(pattern, 2), 65535u);
  const std::size_t end = pattern + 8 + 65535;
  EXPECT_EQ(cut[end - 2], 0x81) << "the event's channel, with a mask to follow";
  EXPECT_EQ(cut[end - 1], 0x0F) << "the mask, promising five bytes";
  // FLT8 stores two four-channel halves for each pattern.
  const std::vector<unsigned char> mk = WriteModule(TwoSeconds(ModuleFormat::Mod, Fault::None));
  const std::vector<unsigned char> flt8 =
      WriteModule(TwoSeconds(ModuleFormat::Mod, Fault::ModFlt8));
  EXPECT_EQ(flt8.size(), mk.size() + 2 * 1024);
  EXPECT_EQ(std::string(flt8.begin() + 1080, flt8.begin() + 1084), "FLT8");
  EXPECT_EQ(flt8[952 + 1], 2) << "the second order counts halves";
  // The XM pattern's data fill the reader's 1280 bytes a channel, and end in a mask that
  // promises five bytes more. The first pattern's header follows the 336-byte header.
  const std::vector<unsigned char> xm = WriteModule(TwoSeconds(ModuleFormat::Xm, Fault::XmPatternCutShort));
  constexpr std::size_t kXmPattern = 60 + 0x114;
  ASSERT_LT(kXmPattern + 9 + 5120, xm.size());
  EXPECT_EQ(xm[kXmPattern + 5] | xm[kXmPattern + 6] << 8, 256) << "rows";
  EXPECT_EQ(xm[kXmPattern + 7] | xm[kXmPattern + 8] << 8, 5120) << "bytes";
  EXPECT_EQ(xm[kXmPattern + 9 + 5119], 0x9F);
  ModuleRecipe longer = TwoSeconds(ModuleFormat::Xm, Fault::XmPatternCutShort);
  longer.rows = 33;  // too many rows played for the rest to fill the buffer
  EXPECT_FALSE(IsWritable(longer));
  // The 16-bit XM sample: 40000 frames of deltas, all 0xFFFF, at the end of the file.
  const std::vector<unsigned char> wide = WriteModule(TwoSeconds(ModuleFormat::Xm, Fault::XmLong16BitSample));
  const std::vector<unsigned char> narrow = WriteModule(TwoSeconds(ModuleFormat::Xm, Fault::None));
  ASSERT_EQ(wide.size(), narrow.size() - 32 + 80000);
  EXPECT_EQ(wide[wide.size() - 1], 0xFF);
  EXPECT_EQ(wide[wide.size() - 80000], 0xFF);
}

// The faults, each written into a two-second song: refused, or played for the
// length that DUMB reports, silent where the fault leaves nothing to hear.
TEST_F(CraftedModulesTest, AreRefusedOrPlayForTheirLength) {
  const std::string good = Write(OneSecond(ModuleFormat::It), "good.it");
  for (const Crafted &crafted : CraftedModules()) {
    const std::string path =
        Write(crafted.recipe, std::string("crafted") + Extension(crafted.recipe.format));
    const long expectedFrames = ExpectedFrames(crafted.recipe, kRate);
    for (const bool runthrough : {true, false}) {
      SCOPED_TRACE(::testing::Message() << crafted.name << ", run-through " << runthrough);
      UseRunthrough(runthrough);
      const Opened opened = OpenAndTag(path);
      EXPECT_LT(opened.addedMemory, kOpenMemoryLimit);
      if (crafted.outcome == Outcome::Refused) {
        EXPECT_EQ(opened.open, 0);
        EXPECT_EQ(opened.tag, 0);
        EXPECT_EQ(Decoder().module, nullptr);
        EXPECT_EQ(StartDecode(), 0);
      } else {
        ASSERT_EQ(opened.open, 1);
        EXPECT_EQ(opened.tag, 1);
        EXPECT_EQ(opened.title, "Crafted");
        EXPECT_EQ(opened.info.durationMs,
                  runthrough ? UnitsToMs(ExpectedLength(crafted.recipe)) : 0);
        const Played played = PlayToEnd(2 * expectedFrames);
        EXPECT_TRUE(played.ended);
        EXPECT_EQ(played.frames, expectedFrames);
        EXPECT_EQ(AllZero(played.pcm), crafted.outcome == Outcome::PlaysSilently);
      }
      CloseFile();
      FileInfo info{};
      EXPECT_EQ(Open(good, &info), 1) << "the next file still opens";
      CloseFile();
    }
  }
}

// Files cut short, as a download that broke off leaves them: at every eighth of each format's
// module and in its first bytes. Each is refused, or plays the part that is there and ends.
TEST_F(CraftedModulesTest, TruncatedModulesAreRefusedOrPlayAndEnd) {
  for (const ModuleFormat format :
       {ModuleFormat::Mod, ModuleFormat::S3m, ModuleFormat::Xm, ModuleFormat::It}) {
    const ModuleRecipe recipe = TwoSeconds(format, Fault::None);
    const std::vector<unsigned char> whole = WriteModule(recipe);
    std::vector<std::size_t> cuts = {0, 1, 4, 20, 64};
    for (std::size_t eighth = 1; eighth < 8; ++eighth) cuts.push_back(whole.size() * eighth / 8);
    cuts.push_back(whole.size() - 1);
    const std::string path = dir_ + "/cut" + Extension(format);
    for (const bool runthrough : {true, false}) {
      UseRunthrough(runthrough);
      for (const std::size_t cut : cuts) {
        SCOPED_TRACE(::testing::Message() << Extension(format) << " cut at " << cut << " of "
                                          << whole.size() << ", run-through " << runthrough);
        WriteFile(path,
                  std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        const Opened opened = OpenAndTag(path);
        EXPECT_EQ(opened.open, opened.tag);
        EXPECT_LT(opened.addedMemory, kOpenMemoryLimit);
        if (opened.open == 1) {
          const Played played = PlayToEnd(2 * ExpectedFrames(recipe, kRate));
          EXPECT_TRUE(played.ended);
        }
        CloseFile();
      }
    }
  }
}

// An XM file that claims a second instrument and ends after the first: the reader fails
// after reading the first one's sample, which DUMB used to leave allocated. (The sanitizer
// build's leak check, and valgrind, see what is left at exit.)
TEST_F(CraftedModulesTest, XmFailingAfterASampleLeavesNothingAllocated) {
  std::vector<unsigned char> bytes = WriteModule(TwoSeconds(ModuleFormat::Xm, Fault::None));
  constexpr std::size_t kInstrumentCount = 72;  // after the ID, title, tracker and counts
  ASSERT_EQ(bytes[kInstrumentCount], 1);
  bytes[kInstrumentCount] = 2;
  const std::string path = WriteBytes(bytes, "two-instruments.xm");
  for (const bool runthrough : {true, false}) {
    UseRunthrough(runthrough);
    const Opened opened = OpenAndTag(path);
    EXPECT_EQ(opened.open, 0);
    EXPECT_EQ(opened.tag, 0);
  }
}

// Where the damage is in what nobody hears, the song sounds exactly as it would
// without it.
TEST_F(CraftedModulesTest, HarmlessDamageChangesNothingThatIsHeard) {
  const struct {
    const char *name;
    ModuleFormat format;
    Fault fault;
  } table[] = {
      {"FLT8 against M.K.", ModuleFormat::Mod, Fault::ModFlt8},
      {"15 samples against M.K.", ModuleFormat::Mod, Fault::ModFifteenSamples},
      {"IT pattern cut short", ModuleFormat::It, Fault::ItPatternCutShort},
      {"XM pattern cut short", ModuleFormat::Xm, Fault::XmPatternCutShort},
      {"S3M with an AdLib instrument", ModuleFormat::S3m, Fault::S3mAdlibInstrument},
      {"S3M patterns of fewer than 64 rows", ModuleFormat::S3m, Fault::S3mShortPatterns},
  };
  for (const auto &row : table) {
    SCOPED_TRACE(row.name);
    const ModuleRecipe plain = TwoSeconds(row.format, Fault::None);
    const long frames = ExpectedFrames(plain, kRate);
    FileInfo info{};
    ASSERT_EQ(Open(Write(plain, std::string("plain") + Extension(row.format)), &info), 1);
    const Played reference = PlayToEnd(2 * frames);
    CloseFile();
    ASSERT_EQ(Open(Write(TwoSeconds(row.format, row.fault),
                         std::string("damaged") + Extension(row.format)),
                   &info),
              1);
    const Played damaged = PlayToEnd(2 * frames);
    CloseFile();
    EXPECT_EQ(damaged.frames, frames);
    EXPECT_TRUE(damaged.pcm == reference.pcm);
  }
}

// Voices left playing pile up, at full volume and panned hard to one side, until their
// sum passes what DUMB's int mix holds, 64 rows in. DUMB's mix wraps around there, as it
// always has, now in arithmetic that defines the wrap (the sanitizer build checks it).
TEST_F(CraftedModulesTest, VoicesPilingUpPastWhatTheMixHoldsPlayOn) {
  ModuleRecipe recipe = TwoSeconds(ModuleFormat::It, Fault::ItManyLoudVoices);
  recipe.orders = 6;
  const std::string path = Write(recipe, "loud.it");
  for (const char* settings :
       {"", "Volume=250\nMono=1\n", "Mono=1\nResamplingQuality=0\n", "8Bit=1\nResamplingQuality=1\n"}) {
    SCOPED_TRACE(settings);
    Store(settings);
    FileInfo info{};
    ASSERT_EQ(Open(path, &info), 1);
    const Played played = PlayToEnd(2 * ExpectedFrames(recipe, kRate));
    EXPECT_TRUE(played.ended);
    EXPECT_EQ(played.frames, ExpectedFrames(recipe, kRate));
    EXPECT_FALSE(AllZero(played.pcm));
    CloseFile();
  }
}

// A tempo of 0 plays at the formats' default of 125, as the header had said so.
TEST_F(CraftedModulesTest, TempoZeroPlaysAtTheDefaultTempo) {
  for (const ModuleFormat format : {ModuleFormat::It, ModuleFormat::S3m, ModuleFormat::Xm}) {
    SCOPED_TRACE(Extension(format));
    ModuleRecipe atDefault = TwoSeconds(format, Fault::None);
    atDefault.tempo = 125;
    FileInfo info{};
    ASSERT_EQ(Open(Write(atDefault, std::string("125") + Extension(format)), &info), 1);
    const Played reference = PlayToEnd(2 * ExpectedFrames(atDefault, kRate));
    CloseFile();
    ASSERT_EQ(
        Open(Write(TwoSeconds(format, Fault::TempoZero), std::string("0") + Extension(format)),
             &info),
        1);
    const Played zero = PlayToEnd(2 * ExpectedFrames(atDefault, kRate));
    CloseFile();
    EXPECT_TRUE(zero.pcm == reference.pcm);
  }
}

// An XM header holds the tempo in 16 bits, DUMB's player in a byte, where 256 became 0
// and divided by it. Tempos past FastTracker II's 255 play at 255.
TEST_F(CraftedModulesTest, XmTemposPastABytePlayAt255) {
  ModuleRecipe at255 = TwoSeconds(ModuleFormat::Xm, Fault::None);
  at255.tempo = 255;
  FileInfo info{};
  ASSERT_EQ(Open(Write(at255, "255.xm"), &info), 1);
  const Played reference = PlayToEnd(2 * ExpectedFrames(at255, kRate));
  CloseFile();
  constexpr std::size_t kTempo = 78;  // after the ID, title, tracker, version and counts
  for (const unsigned tempo : {256u, 300u, 512u, 65535u}) {
    SCOPED_TRACE(tempo);
    std::vector<unsigned char> bytes = WriteModule(at255);
    ASSERT_EQ(bytes[kTempo], 255);
    bytes[kTempo] = static_cast<unsigned char>(tempo & 0xFF);
    bytes[kTempo + 1] = static_cast<unsigned char>(tempo >> 8);
    const std::string path = WriteBytes(bytes, "fast.xm");
    ASSERT_EQ(Open(path, &info), 1);
    EXPECT_EQ(info.durationMs, UnitsToMs(ExpectedLength(at255)));
    const Played played = PlayToEnd(2 * ExpectedFrames(at255, kRate));
    EXPECT_TRUE(played.pcm == reference.pcm);
    CloseFile();
  }
}

// Patterns of no rows, before every one of which DUMB's player took itself to
// be starting and so never saw the song loop: the stream never ended, and the
// run-through at load never finished. Each is one empty row now.
TEST_F(CraftedModulesTest, PatternsOfNoRowsEndTheSong) {
  for (const ModuleFormat format : {ModuleFormat::It, ModuleFormat::Xm}) {
    ModuleRecipe recipe = TwoSeconds(format, Fault::EmptyPatterns);
    recipe.orders = 64;
    const std::string path = Write(recipe, std::string("empty") + Extension(format));
    for (const bool runthrough : {true, false}) {
      SCOPED_TRACE(::testing::Message() << Extension(format) << ", run-through " << runthrough);
      UseRunthrough(runthrough);
      FileInfo info{};
      ASSERT_EQ(Open(path, &info), 1);
      // 64 rows of 4 ticks at tempo 160: 4 s.
      EXPECT_EQ(info.durationMs, runthrough ? 4000 : 0);
      const Played played = PlayToEnd(10 * kRate);
      EXPECT_TRUE(played.ended);
      EXPECT_EQ(played.frames, ExpectedFrames(recipe, kRate));
      CloseFile();
    }
  }
}

// A pattern whose offset is 0 is stored nowhere: DUMB plays it as 64 empty rows, and used
// to do arithmetic on the null array of its entries as it entered it (undefined in C, and
// reported by the sanitizers on valid files, which do hold such patterns).
TEST_F(CraftedModulesTest, PatternsStoredNowherePlayAsSixtyFourEmptyRows) {
  std::vector<unsigned char> bytes = WriteModule(TwoSeconds(ModuleFormat::It, Fault::None));
  // The second pattern's offset: after the header, the three orders and the sample's offset.
  constexpr std::size_t kSecondPattern = 0xC0 + 3 + 4 + 4;
  for (std::size_t i = 0; i < 4; ++i) bytes[kSecondPattern + i] = 0;
  const std::string path = WriteBytes(bytes, "nowhere.it");
  for (const bool runthrough : {true, false}) {
    UseRunthrough(runthrough);
    FileInfo info{};
    ASSERT_EQ(Open(path, &info), 1);
    // 16 rows and then 64, of 4 ticks at tempo 160: 5 s.
    EXPECT_EQ(info.durationMs, runthrough ? 5000 : 0);
    const Played played = PlayToEnd(10 * kRate);
    EXPECT_TRUE(played.ended);
    EXPECT_NEAR(played.frames, 5 * kRate, 2);
    CloseFile();
  }
}

// A small valid module that plays for 70 hours before it loops: the run-through
// stops at three hours, which is the length then reported. It still plays, and
// seeks, beyond.
TEST_F(CraftedModulesTest, TheRunthroughStopsAtThreeHours) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::It);
  recipe.title = "Long and slow";
  recipe.speed = 255;
  recipe.tempo = 32;
  recipe.rows = 200;
  recipe.orders = 64;
  ASSERT_GT(ExpectedSeconds(recipe), 70 * 3600.0);
  const std::string path = Write(recipe, "long.it");
  for (const bool runthrough : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "run-through " << runthrough);
    UseRunthrough(runthrough);
    const Opened opened = OpenAndTag(path);
    ASSERT_EQ(opened.open, 1);
    EXPECT_LT(opened.addedMemory, kOpenMemoryLimit);
    EXPECT_EQ(opened.info.durationMs, runthrough ? kRunthroughLimitMs : 0);
    EXPECT_EQ(opened.title, "Long and slow");
    const std::int32_t fourHours = 4 * 60 * 60 * 1000;
    const int reached = Seek(fourHours);
    EXPECT_GE(reached, fourHours - 1);
    EXPECT_LE(reached, fourHours);
    std::vector<unsigned char> buffer(4096);
    WaveBlock block{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
    EXPECT_EQ(Decode(&block), 0);
    EXPECT_EQ(block.recorded, buffer.size());
    CloseFile();
  }
}

// A DUH's signal count sizes a table of pointers; on 32-bit systems counts from
// 2^30 up wrapped that size, and the table was written far past its end. Each
// signal takes at least its four-byte type in the file, so a count that the
// file can't hold is refused.
TEST_F(CraftedModulesTest, DuhSignalCountsBeyondTheFileAreRefused) {
  RegisterTestSignalType();
  const std::vector<unsigned char> whole = WriteDuh(65536);
  for (const unsigned long count : {2ul, 0x40000001ul, 0x7FFFFFFFul, 0x80000000ul, 0xFFFFFFFFul}) {
    SCOPED_TRACE(count);
    std::vector<unsigned char> bytes = whole;
    for (int i = 0; i < 4; ++i)
      bytes[8 + i] = static_cast<unsigned char>((count >> (8 * i)) & 0xFF);
    const std::string path = WriteBytes(bytes, "signals.duh");
    const Opened opened = OpenAndTag(path);
    EXPECT_EQ(opened.open, 0);
    EXPECT_EQ(opened.tag, 0);
    EXPECT_LT(opened.addedMemory, kOpenMemoryLimit);
  }
}

}  // namespace
}  // namespace trelkin
