// Modules as crafted or damaged files hold them, played through the decoder as
// the host plays them. Each is a fault that Debian's DUMB crashed, hung, exited
// or ran out of memory on, and that our DUMB patch set
// (third_party/dumb/patches) mends: now each file is refused cleanly (OpenFile
// and GetFileTag give 0) or plays for a known length, in bounded memory, with
// and without the initial run-through.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
// Where the run-through of TheRunthroughStopsAtItsLimitOfWork's song stops.
constexpr std::int32_t kWorkLimitReachedMs = 510000;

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
      {ModuleFormat::Mod, Fault::CutInSampleData, true},
      {ModuleFormat::Xm, Fault::CutInPatternData, true},
      {ModuleFormat::Xm, Fault::ItPackedCutShort, false},
      {ModuleFormat::S3m, Fault::ItPackedCutShort, false},
      {ModuleFormat::S3m, Fault::ItManyPackedSamples, false},
      {ModuleFormat::Xm, Fault::ItManyPackedSamples, false},
      {ModuleFormat::Mod, Fault::ItManyPackedSamples, false},
      {ModuleFormat::Mod, Fault::SampleLengthField, true},
      {ModuleFormat::Mod, Fault::SampleLengthFieldUnlooped, false},
      {ModuleFormat::S3m, Fault::ItNoteOffs, false},
      {ModuleFormat::It, Fault::ItNoteOffs, false},  // needs 27 rows for its note-offs
      {ModuleFormat::Xm, Fault::NoPlayableOrder, false},
      {ModuleFormat::S3m, Fault::NoPlayableOrder, true},
      {ModuleFormat::Mod, Fault::NestedPatternLoops, true},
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
  ModuleRecipe fewRows = TwoSeconds(ModuleFormat::It, Fault::NestedPatternLoops);
  fewRows.rows = 4;  // no room for three loops within rows 1 to rows - 2
  EXPECT_FALSE(IsWritable(fewRows));
  for (const int rows : {1, 64}) {  // no row between the first and the last; no break
    ModuleRecipe cut = TwoSeconds(ModuleFormat::Mod, Fault::CutInPatternData);
    cut.rows = rows;
    EXPECT_FALSE(IsWritable(cut)) << rows;
  }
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
  // The files cut short are the start of the modules that they were cut from: those
  // written without a fault, or with the packed sample, whose one block of 9-bit values
  // (least significant bit first) comes last.
  for (const ModuleFormat format :
       {ModuleFormat::Mod, ModuleFormat::S3m, ModuleFormat::Xm, ModuleFormat::It}) {
    SCOPED_TRACE(Extension(format));
    const std::vector<unsigned char> whole = WriteModule(TwoSeconds(format, Fault::None));
    for (const Fault fault : {Fault::CutInSampleData, Fault::CutInPatternData}) {
      const ModuleRecipe recipe = TwoSeconds(format, fault);
      EXPECT_TRUE(WriteModuleUncut(recipe) == whole);
      const std::vector<unsigned char> cut = WriteModule(recipe);
      ASSERT_LT(cut.size(), whole.size());
      EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    }
    // The last 12 of the sample's 32 bytes (XM: deltas) are missing.
    EXPECT_EQ(WriteModule(TwoSeconds(format, Fault::CutInSampleData)).size(), whole.size() - 12);
  }
  // Where the pattern data end: MOD in the second pattern's row 15, in the cell of
  // channel 1 (the break) before its effect; S3M after the first byte of the break's
  // event; XM and IT at the start of row 8, of which the rest are row ends.
  const auto cutOf = [](ModuleFormat format) {
    return WriteModule(TwoSeconds(format, Fault::CutInPatternData)).size();
  };
  EXPECT_EQ(cutOf(ModuleFormat::Mod), 1084u + 1024 + 15 * 16 + 4 + 2);
  EXPECT_EQ(mk[cutOf(ModuleFormat::Mod)] & 0x0F, 0xD) << "the break, left out";
  const std::vector<unsigned char> s3m = WriteModule(TwoSeconds(ModuleFormat::S3m, Fault::None));
  EXPECT_EQ(s3m[cutOf(ModuleFormat::S3m) - 1], 0x81) << "channel 1, with an effect to follow";
  EXPECT_EQ(s3m[cutOf(ModuleFormat::S3m)], 3) << "Cxx, left out";
  // A packed XM row is a byte a channel, and three for the note and its instrument.
  constexpr std::size_t kXmRowBytes = 4, kXmFirstRowBytes = 6;
  constexpr std::size_t kXmSecondPattern = 60 + 0x114 + 9 + kXmFirstRowBytes + 15 * kXmRowBytes;
  EXPECT_EQ(narrow[kXmSecondPattern + 5] | narrow[kXmSecondPattern + 6] << 8, 16) << "rows";
  EXPECT_EQ(cutOf(ModuleFormat::Xm), kXmSecondPattern + 9 + kXmFirstRowBytes + 7 * kXmRowBytes);
  const std::vector<unsigned char> it = WriteModule(TwoSeconds(ModuleFormat::It, Fault::None));
  const std::size_t itCut = cutOf(ModuleFormat::It);
  EXPECT_EQ(it.size() - itCut, 8u + 32) << "rows 8 to 15, then the sample's data";
  EXPECT_TRUE(std::all_of(it.begin() + static_cast<std::ptrdiff_t>(itCut), it.end() - 32,
                          [](unsigned char b) { return b == 0; }));
  const ModuleRecipe packed = TwoSeconds(ModuleFormat::It, Fault::ItPackedCutShort);
  const std::vector<unsigned char> packedWhole = WriteModuleUncut(packed);
  ASSERT_GT(packedWhole.size(), 38u);
  EXPECT_EQ(packedWhole[packedWhole.size() - 38], 36) << "32 values of 9 bits";
  EXPECT_EQ(packedWhole[packedWhole.size() - 36], 64) << "the first: +64, to the wave's top";
  EXPECT_EQ(WriteModule(packed).size(), packedWhole.size() - 18);
  // The length fields, where each reader reads the sample's length: IT's sample header
  // (its offset after the header, the three orders), S3M's instrument (its parapointer
  // after the header and the two orders), XM's sample header (after the patterns and the
  // instrument's header, whose sizes the file gives).
  const auto le32 = [](const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<unsigned long>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<unsigned long>(b[at + 3]) << 24;
  };
  for (const unsigned long length : {0x7FFFFFFFul, 0x80000000ul, 0xFFFFFFFEul}) {
    const std::vector<unsigned char> itLength = WriteModule(Claiming(ModuleFormat::It, Fault::SampleLengthField, length));
    EXPECT_EQ(le32(itLength, le32(itLength, 0xC0 + 3) + 0x30), length);
    const std::vector<unsigned char> s3mLength = WriteModule(Claiming(ModuleFormat::S3m, Fault::SampleLengthField, length));
    EXPECT_EQ(le32(s3mLength, (s3mLength[0x62] | s3mLength[0x63] << 8) * 16u + 0x10), length);
    const std::vector<unsigned char> xmLength = WriteModule(Claiming(ModuleFormat::Xm, Fault::SampleLengthFieldUnlooped, length));
    std::size_t at = 60 + le32(xmLength, 60);
    for (int pattern = 0; pattern < 2; ++pattern) at += le32(xmLength, at) + (xmLength[at + 7] | xmLength[at + 8] << 8);
    EXPECT_EQ(le32(xmLength, at + le32(xmLength, at)), length);
  }
  // The packed samples: 256 in all, the 255 after the square wave packed and 16-bit,
  // their data in the zeros at the end, further apart than the 2 bytes for each 0x4000
  // frames that each claim's blocks take before the patch cuts it.
  const std::vector<unsigned char> many = WriteModule(TwoSeconds(ModuleFormat::It, Fault::ItManyPackedSamples));
  ASSERT_EQ(many[0x24] | many[0x25] << 8, 256);
  std::size_t previous = 0;
  for (std::size_t i = 1; i < 256; ++i) {
    const std::size_t header = le32(many, 0xC0 + 3 + 4 * i);
    EXPECT_EQ(many[header + 0x12], 0x0B) << i;
    const std::size_t data = le32(many, header + 0x48);
    EXPECT_LT(data, many.size());
    if (previous != 0) {
      EXPECT_GT(data - previous, 2 * ((many.size() - previous) * 8 / 0x4000 + 1)) << i;
    }
    previous = data;
  }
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

// A released note given note-offs row after row: DUMB moved it on further at every one,
// until the run-through and seeks never returned and playback read far outside the
// sample, 3 s into the song at speed 6, on the first pass or, looped, on a later one.
// Each file plays looped for three passes, and seeks past that point (a seek renders up
// to it without an output buffer, as the run-through does), with and without the
// run-through, then plays to its end.
TEST_F(CraftedModulesTest, ReleasedNotesGivenNoteOffsPlayLoopedAndSeekPastThem) {
  std::vector<unsigned char> buffer(16384);
  const auto decodeFrames = [&buffer](long frames) {
    long done = 0;
    int result = 0;
    while (done < frames && result == 0) {
      WaveBlock block{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
      result = Decode(&block);
      done += result == 0 ? static_cast<long>(block.recorded) / 4 : 0;
    }
    return result;
  };
  for (const Crafted &crafted : CraftedModules()) {
    const Fault f = crafted.recipe.fault;
    if (f != Fault::ItNoteOffs && f != Fault::ItNoteOffsPingPongSustain && f != Fault::ItNoteOffsRetriggered)
      continue;
    const std::string path = Write(crafted.recipe, "note-offs.it");
    const long frames = ExpectedFrames(crafted.recipe, kRate);
    const std::int32_t lengthMs = UnitsToMs(ExpectedLength(crafted.recipe));
    for (const bool runthrough : {true, false}) {
      SCOPED_TRACE(::testing::Message() << crafted.name << ", run-through " << runthrough);
      Store(std::string("LoopedPlayback=1\nInitialRunthrough=") + (runthrough ? "1\n" : "0\n"));
      FileInfo info{};
      ASSERT_EQ(Open(path, &info), 1);
      ASSERT_EQ(StartDecode(), 1);
      EXPECT_EQ(decodeFrames(3 * frames), 0) << "looped, it never ends";
      // A position in milliseconds comes back truncated from DUMB's units.
      EXPECT_NEAR(Seek(2 * lengthMs + lengthMs * 3 / 4), 2 * lengthMs + lengthMs * 3 / 4, 1);
      EXPECT_EQ(decodeFrames(frames), 0);
      StopDecode();
      CloseFile();
      Store(std::string("LoopedPlayback=0\nInitialRunthrough=") + (runthrough ? "1\n" : "0\n"));
      ASSERT_EQ(Open(path, &info), 1);
      EXPECT_NEAR(Seek(lengthMs * 3 / 4), lengthMs * 3 / 4, 1);
      EXPECT_EQ(decodeFrames(frames), 1) << "the stream ends";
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
    // A pattern cut short, or missing, plays all of its 64 rows where its end was
    // marked by an effect, or where its header is gone.
    const long longest = ExpectedFrames(recipe, kRate) * 64 / recipe.rows;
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
          const Played played = PlayToEnd(2 * longest);
          EXPECT_TRUE(played.ended);
        }
        CloseFile();
      }
    }
  }
}

// An XM file whose second instrument is damaged (its sample headers' size is not
// FastTracker II's): the reader fails after reading the first one's sample, which DUMB
// used to leave allocated. (The sanitizer build's leak check, and valgrind, see what is
// left at exit.)
TEST_F(CraftedModulesTest, XmFailingAfterASampleLeavesNothingAllocated) {
  std::vector<unsigned char> bytes = WriteModule(TwoSeconds(ModuleFormat::Xm, Fault::None));
  constexpr std::size_t kInstrumentCount = 72;  // after the ID, title, tracker and counts
  ASSERT_EQ(bytes[kInstrumentCount], 1);
  bytes[kInstrumentCount] = 2;
  // The second instrument's header, as far as the size that the reader refuses: its
  // own size, name, type, one sample, and 0x29 where FastTracker II has 0x28.
  for (const unsigned char byte : {7, 1, 0, 0}) bytes.push_back(byte);
  bytes.insert(bytes.end(), 22 + 1, 0);
  for (const unsigned char byte : {1, 0, 0x29, 0, 0, 0}) bytes.push_back(byte);
  const std::string path = WriteBytes(bytes, "two-instruments.xm");
  for (const bool runthrough : {true, false}) {
    UseRunthrough(runthrough);
    const Opened opened = OpenAndTag(path);
    EXPECT_EQ(opened.open, 0);
    EXPECT_EQ(opened.tag, 0);
  }
}

// A file cut short in its sample's data plays what is there as the complete file plays
// it: each note plays the sample's first 20 frames, and is silent where the other 12
// would have played (the complete file loops the sample on). (Where the second note
// starts, the complete file's first one is cut, so from there on the two differ.) The
// packed sample, written whole, is the square wave, and sounds as the plain one.
TEST_F(CraftedModulesTest, FilesCutShortPlayTheirSampleDataAsFarAsItReaches) {
  // The output frames that the 20 frames at 8363 Hz fill at 44100 Hz, less the four
  // that interpolation takes, and an eighth of a second, by which what is missing has
  // gone silent.
  constexpr long kSameFrames = 16 * kRate / 8363;
  constexpr long kSilentFrom = kRate / 8;
  for (const ModuleFormat format :
       {ModuleFormat::Mod, ModuleFormat::S3m, ModuleFormat::Xm, ModuleFormat::It}) {
    SCOPED_TRACE(Extension(format));
    const ModuleRecipe recipe = TwoSeconds(format, Fault::CutInSampleData);
    const long frames = ExpectedFrames(recipe, kRate);
    FileInfo info{};
    ASSERT_EQ(Open(WriteBytes(WriteModuleUncut(recipe), std::string("whole") + Extension(format)), &info), 1);
    const Played whole = PlayToEnd(2 * frames);
    CloseFile();
    ASSERT_EQ(Open(Write(recipe, std::string("cut") + Extension(format)), &info), 1);
    const Played cut = PlayToEnd(2 * frames);
    CloseFile();
    ASSERT_EQ(cut.frames, frames);
    ASSERT_EQ(whole.frames, frames);
    const std::size_t frameBytes = whole.pcm.size() / static_cast<std::size_t>(frames);
    const auto at = [frameBytes](const Played& p, long frame) {
      return p.pcm.begin() + static_cast<std::ptrdiff_t>(frameBytes) * frame;
    };
    EXPECT_TRUE(std::equal(at(cut, 0), at(cut, kSameFrames), at(whole, 0)));
    EXPECT_FALSE(AllZero({at(cut, 0), at(cut, kSameFrames)}));
    for (const long note : {0L, kRate}) {  // each order's note starts the sample afresh
      EXPECT_FALSE(AllZero({at(cut, note), at(cut, note + kSameFrames)})) << note;
      EXPECT_TRUE(AllZero({at(cut, note + kSilentFrom), at(cut, note + kRate - 1)})) << note;
      EXPECT_FALSE(AllZero({at(whole, note + kSilentFrom), at(whole, note + kRate - 1)})) << note;
    }
  }
  FileInfo info{};
  const ModuleRecipe plain = TwoSeconds(ModuleFormat::It, Fault::None);
  ASSERT_EQ(Open(Write(plain, "plain.it"), &info), 1);
  const Played reference = PlayToEnd(2 * ExpectedFrames(plain, kRate));
  CloseFile();
  ASSERT_EQ(Open(WriteBytes(WriteModuleUncut(TwoSeconds(ModuleFormat::It, Fault::ItPackedCutShort)), "packed.it"),
                 &info),
            1);
  const Played packed = PlayToEnd(2 * ExpectedFrames(plain, kRate));
  CloseFile();
  EXPECT_TRUE(packed.pcm == reference.pcm);
}

// Packed samples whose blocks each unpack to 0x4000 frames from a 2-byte header: each of
// the 255 could claim 8 frames for every byte of the file after it, which took 2,000 times
// the file's size and more. Together they hold no more than 8 frames (16 bytes) a byte of
// the whole file, for a playlist's title read as for playback. (A fresh process for each
// test, as CTest runs them, so that the peak is this file's.)
TEST_F(CraftedModulesTest, PackedSamplesTakeMemoryInProportionToTheFile) {
  const ModuleRecipe recipe = TwoSeconds(ModuleFormat::It, Fault::ItManyPackedSamples);
  const std::vector<unsigned char> bytes = WriteModule(recipe);
  const std::string path = WriteBytes(bytes, "packed.it");
  // 16 bytes a byte of packed 16-bit data, and room for what any open adds (the block
  // being unpacked, the renderer): far below the 260 MiB that this file took.
  const std::size_t limit = 16 * bytes.size() + (std::size_t{8} << 20);
  for (const bool runthrough : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "run-through " << runthrough);
    UseRunthrough(runthrough);
    const Opened opened = OpenAndTag(path);
    EXPECT_EQ(opened.open, 1);
    EXPECT_EQ(opened.tag, 1);
    EXPECT_LT(opened.addedMemory, limit);
    CloseFile();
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
      {"IT packed samples that no note plays", ModuleFormat::It, Fault::ItManyPackedSamples},
      // A length from 2^31 up, read as a negative number where long has 32 bits, left the
      // sample out there.
      {"IT sample length 2^32-2, looped", ModuleFormat::It, Fault::SampleLengthField},
      {"S3M sample length 2^32-2, looped", ModuleFormat::S3m, Fault::SampleLengthField},
      {"XM sample length 2^32-2, looped", ModuleFormat::Xm, Fault::SampleLengthField},
      {"MOD sample length 0xFFFF words, looped", ModuleFormat::Mod, Fault::SampleLengthField},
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

// The old 15-sample MOD has no signature, so any file named .mod could be one: only a
// file whose header and size fit that layout is taken. Junk of every kind a player
// meets under that name is refused, as is a 15-sample MOD with any one field out of
// range; a real one cut short in its sample data, or with its loop start counted in
// bytes as Ultimate Soundtracker counted it, still plays.
TEST_F(CraftedModulesTest, OnlyPlausibleFilesAreTakenAsFifteenSampleMods) {
  std::uint32_t seed = 12345;
  const auto random = [&seed](std::size_t n) {
    std::vector<unsigned char> bytes(n);
    for (auto &b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<unsigned char>(seed >> 24);
    }
    return bytes;
  };
  const auto repeated = [](const std::string &text, std::size_t n) {
    std::vector<unsigned char> bytes;
    while (bytes.size() < n) bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
  };
  const auto headed = [&random](const std::string &head, std::size_t n) {
    std::vector<unsigned char> bytes = random(n);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
  };
  const std::vector<unsigned char> mod = WriteModule(TwoSeconds(ModuleFormat::Mod, Fault::ModFifteenSamples));
  ASSERT_GT(mod.size(), 600u);
  const auto changed = [&mod](std::size_t at, unsigned char value) {
    std::vector<unsigned char> bytes = mod;
    bytes[at] = value;
    return bytes;
  };
  // The first sample's header starts at 20: its name, then length, finetune, volume,
  // repeat start and repeat length. The song length is at 470, the restart byte at
  // 471, the order list at 472, the patterns at 600 and the sample data after them.
  constexpr std::size_t kSample = 20;
  std::vector<unsigned char> zerosWithALength(64 << 10, 0);
  zerosWithALength[470] = 1;
  std::vector<unsigned char> noSamples(600 + 1024, 0);  // one empty pattern, and nothing to play
  noSamples[470] = 1;
  std::vector<unsigned char> appended = mod;
  const std::vector<unsigned char> tail = random(64 << 10);
  appended.insert(appended.end(), tail.begin(), tail.end());
  std::vector<unsigned char> loopBeyond = mod;
  loopBeyond[kSample + 28] = loopBeyond[kSample + 22];  // the repeat a word longer than the sample
  loopBeyond[kSample + 29] = static_cast<unsigned char>(loopBeyond[kSample + 23] + 1);
  std::vector<unsigned char> loopInBytes = mod;  // starts halfway, in bytes; a quarter long
  loopInBytes[kSample + 27] = loopInBytes[kSample + 23];
  loopInBytes[kSample + 29] = static_cast<unsigned char>(loopInBytes[kSample + 23] / 2);
  const std::string prose =
      "A tracker module holds its song as patterns of notes and the samples that play them. ";
  const std::string source = "#include <stdio.h>\nint main(void) {\n\tputs(\"hello\");\n\treturn 0;\n}\n";

  const struct {
    const char *name;
    std::vector<unsigned char> file;
    bool taken;
  } cases[] = {
      {"random bytes, 600", random(600), false},
      {"random bytes, 4 KiB", random(4 << 10), false},
      {"random bytes, 64 KiB", random(64 << 10), false},
      {"random bytes, 1 MiB", random(1 << 20), false},
      {"text", repeated(prose, 8 << 10), false},
      {"C source", repeated(source, 8 << 10), false},
      {"zeros", std::vector<unsigned char>(64 << 10, 0), false},
      {"zeros but a song length", zerosWithALength, false},
      {"zeros but a song length, as long as its one pattern", noSamples, false},
      {"ZIP", headed(std::string("PK\3\4\x14\0\0\0\x08\0", 10) + "readme.txt", 16 << 10), false},
      {"AC3", headed("\x0B\x77\x3C\x21\x14", 32 << 10), false},
      {"TTA", headed("TTA1\1\0\2\0\x10\0\x44\xAC\0\0", 32 << 10), false},
      {"volume 65", changed(kSample + 25, 65), false},
      {"finetune byte 0x10", changed(kSample + 24, 0x10), false},
      {"loop beyond the sample", loopBeyond, false},
      {"control byte in a sample name", changed(kSample + 2, 0x01), false},
      {"control byte in the title", changed(3, 0x07), false},
      {"restart byte 128", changed(471, 128), false},
      {"an order naming pattern 60", changed(472, 60), false},
      {"64 KiB more than it holds", appended, false},
      {"cut to its header", std::vector<unsigned char>(mod.begin(), mod.begin() + 600), false},
      {"the writer's", mod, true},
      {"cut short in its sample data", std::vector<unsigned char>(mod.begin(), mod.end() - 16), true},
      {"loop start counted in bytes", loopInBytes, true},
      {"restart byte 127", changed(471, 127), true},
  };
  int junkTaken = 0;
  int junk = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FileInfo info{};
    const int opened = Open(WriteBytes(c.file, "case.mod"), &info);
    CloseFile();
    EXPECT_EQ(opened, c.taken ? 1 : 0);
    if (!c.taken) {
      ++junk;
      junkTaken += opened;
    }
  }
  std::printf("%d of %d files that are no 15-sample MOD taken for one\n", junkTaken, junk);
}

// The corpus's 4-channel MODs that use no more than 15 samples, rewritten in the
// 15-sample layout (the headers of samples 16 to 31 and the tag left out), play as
// their originals, byte for byte.
TEST_F(CraftedModulesTest, CorpusModsInTheFifteenSampleLayoutPlayAsTheirOriginals) {
  constexpr long kMaxFrames = 20L * 60 * kRate;
  int rewritten = 0;
  for (const std::string &path : CorpusModules()) {
    const std::string read = ReadFile(path);
    const std::vector<unsigned char> original(read.begin(), read.end());
    if (original.size() < 1084 || std::string(original.begin() + 1080, original.begin() + 1084) != "M.K.")
      continue;
    bool fits = true;
    for (std::size_t sample = 15; sample < 31; ++sample)  // lengths of samples 16 to 31
      fits = fits && original[20 + 30 * sample + 22] == 0 && original[20 + 30 * sample + 23] == 0;
    const unsigned patterns = *std::max_element(original.begin() + 952, original.begin() + 1080) + 1u;
    for (std::size_t cell = 1084; fits && cell + 4 <= 1084 + patterns * 1024u && cell + 4 <= original.size();
         cell += 4)
      fits = ((original[cell] & 0xF0) | (original[cell + 2] >> 4)) <= 15;
    if (!fits) continue;
    SCOPED_TRACE(path);
    std::vector<unsigned char> fifteen(original.begin(), original.begin() + 20 + 15 * 30);
    fifteen.insert(fifteen.end(), original.begin() + 950, original.begin() + 1080);
    fifteen.insert(fifteen.end(), original.begin() + 1084, original.end());

    FileInfo info{};
    ASSERT_EQ(Open(path, &info), 1);
    const Played tagged = PlayToEnd(kMaxFrames);
    CloseFile();
    ASSERT_EQ(Open(WriteBytes(fifteen, "fifteen.mod"), &info), 1);
    const Played old = PlayToEnd(kMaxFrames);
    CloseFile();
    EXPECT_TRUE(tagged.ended);
    EXPECT_EQ(old.frames, tagged.frames);
    EXPECT_TRUE(old.pcm == tagged.pcm);
    ++rewritten;
  }
  if (rewritten == 0) GTEST_SKIP() << "no corpus MOD to rewrite (tools/fetch-corpus.sh)";
  std::printf("%d corpus MODs rewritten with 15 samples\n", rewritten);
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

// Nearly 200 voices a tick (new-note actions that keep every note going) at the highest
// tempo make each tick of the run-through cost what a long song's do. It stops where its
// work, a unit per tick and per voice, passes 2^23 units, which 43,000 ticks of these
// 196 would do: a whole number of checkpoints of 30 s, the same in every build, as nothing of the
// machine is counted. That length is only what it reached, so the stream plays on past it.
TEST_F(CraftedModulesTest, TheRunthroughStopsAtItsLimitOfWork) {
  const ModuleRecipe recipe = ManyVoicesLong();
  ASSERT_GT(ExpectedSeconds(recipe), 3 * 3600.0);
  const std::string path = Write(recipe, "voices.it");
  UseRunthrough(true);
  const Opened opened = OpenAndTag(path);
  ASSERT_EQ(opened.open, 1);
  const std::int32_t ticksPerSecond = 255 * 2 / 5;
  const std::int32_t ticksToLimit = (1 << 23) / 196;
  EXPECT_EQ(opened.info.durationMs % 30000, 0);
  EXPECT_GE(opened.info.durationMs, ticksToLimit / ticksPerSecond * 1000);
  EXPECT_LT(opened.info.durationMs, kRunthroughLimitMs / 10);  // the voices pile up over the first minutes
  EXPECT_EQ(opened.info.durationMs, kWorkLimitReachedMs);
  const int reached = Seek(opened.info.durationMs + 1000);
  EXPECT_GE(reached, opened.info.durationMs + 999);
  std::vector<unsigned char> buffer(4096);
  WaveBlock block{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
  EXPECT_EQ(Decode(&block), 0);
  EXPECT_EQ(block.recorded, buffer.size());
  CloseFile();
}

// Without the run-through a seek plays the song silently from the start, and into the
// same song an hour is 367,000 ticks of nearly 200 voices: it stops at its limit of work,
// at a tick. That work is counted as what it costs, a tick as 16 units, a voice in it as 2
// and each loop crossing of a voice as 1, against 2^23 units: these voices cross their
// loop a few times a tick, so it stops well short of where the run-through does, which
// counts a unit a tick and a voice. Seek gives the time it reached, and playback goes on
// from there; the same seek lands at the same place, on every machine. Nearer seeks land
// where they were asked to.
TEST_F(CraftedModulesTest, AFarSeekStopsAtTheLimitOfWork) {
  const std::string path = Write(ManyVoicesLong(), "voices.it");
  UseRunthrough(false);
  const Opened opened = OpenAndTag(path);
  ASSERT_EQ(opened.open, 1);
  const std::int32_t hourMs = 60 * 60 * 1000;
  const int reached = Seek(hourMs);
  EXPECT_LT(reached, kWorkLimitReachedMs / 2);
  EXPECT_GT(reached, 60000);
  EXPECT_EQ(Seek(hourMs), reached);
  EXPECT_NEAR(Seek(reached), reached, 1);  // a tick between two milliseconds
  std::vector<unsigned char> buffer(4096);
  WaveBlock block{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
  EXPECT_EQ(Decode(&block), 0);
  EXPECT_EQ(block.recorded, buffer.size());
  const int nearer = Seek(60000);
  EXPECT_GE(nearer, 59999);
  EXPECT_LE(nearer, 60000);
  CloseFile();
}

// Pattern loops nested across three channels, in every format: 4096 passes of a pattern
// of 64 rows at speed 6, over 8 hours. The run-through stops at its 3 hours. A seek without
// it plays the song silently from its start, and stops at its limit of work, 2^23 units,
// of which a tick costs 16, its one voice 2 and each crossing of the voice's loop 1 (five
// or so a tick): so it gets between 2^23 / 32 and 2^23 / 16 ticks of 20 ms in, on every
// machine, and lands there.
TEST_F(CraftedModulesTest, NestedPatternLoopsStopAtTheLimitsOfTimeAndWork) {
  for (const ModuleFormat format : {ModuleFormat::Mod, ModuleFormat::S3m, ModuleFormat::Xm, ModuleFormat::It}) {
    SCOPED_TRACE(Extension(format));
    ModuleRecipe recipe = TwoSeconds(format, Fault::NestedPatternLoops);
    recipe.orders = 1;
    recipe.speed = 6;
    recipe.tempo = 125;
    recipe.rows = 64;
    const std::string path = Write(recipe, std::string("loops") + Extension(format));
    UseRunthrough(true);
    Opened opened = OpenAndTag(path);
    ASSERT_EQ(opened.open, 1);
    EXPECT_EQ(opened.info.durationMs, kRunthroughLimitMs);
    EXPECT_EQ(opened.info.durationMs, UnitsToMs(ExpectedLength(recipe)));
    CloseFile();
    UseRunthrough(false);
    opened = OpenAndTag(path);
    ASSERT_EQ(opened.open, 1);
    const int reached = Seek(32766000);
    EXPECT_GE(reached, (1 << 23) / 32 * 20);
    EXPECT_LE(reached, (1 << 23) / 16 * 20);
    std::vector<unsigned char> buffer(4096);
    WaveBlock block{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
    EXPECT_EQ(Decode(&block), 0);
    EXPECT_FALSE(AllZero(buffer)) << "the note plays on";
    CloseFile();
  }
}

// With PlayCount above 1 the passes after the first are found by a silent play from the
// start, at open and on a seek past the first pass, which DUMB holds to a seek's limit of
// work: a song of nearly 200 voices a tick, of which the run-through measures a pass of
// 100 s, would otherwise take a hundred times that play-through. The duration is the time
// the play reached (at least the first pass): only a lower bound, so the stream plays on
// past it; a seek past it lands where the play got to, the same each time, and one within
// the first pass lands as asked.
TEST_F(CraftedModulesTest, CountingThePassesStopsAtTheLimitOfWork) {
  ModuleRecipe recipe = ManyVoicesLong();
  recipe.rows = 20;
  recipe.orders = 2;
  const std::string path = Write(recipe, "voices.it");
  const std::int32_t passMs = UnitsToMs(ExpectedLength(recipe));
  for (const char *fade : {"0", "5000"}) {
    SCOPED_TRACE(::testing::Message() << "fade " << fade);
    Store(std::string("InitialRunthrough=1\nPlayCount=100\nFadeOut=") + fade + "\n");
    const Opened opened = OpenAndTag(path);
    ASSERT_EQ(opened.open, 1);
    EXPECT_GE(opened.info.durationMs, passMs - 1);
    EXPECT_LT(opened.info.durationMs, 3 * passMs);
    const std::int32_t hourMs = 60 * 60 * 1000;
    const int reached = Seek(hourMs);
    EXPECT_NEAR(reached, opened.info.durationMs, 1);  // where the play at open stopped
    EXPECT_EQ(Seek(hourMs), reached);
    std::vector<unsigned char> buffer(4096);
    WaveBlock block{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
    EXPECT_EQ(Decode(&block), 0);
    EXPECT_EQ(block.recorded, buffer.size());
    EXPECT_NEAR(Seek(passMs / 2), passMs / 2, 1);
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
