// Files that our DUMB patches (third_party/dumb/patches) are there for, played through the
// decoder as the host would play them: IT envelopes that claim more nodes than the format
// holds, DUH files that DUMB gives up on half-read, and IT patterns that set off the
// developer aids left switched on in DUMB's IT reader. Each must be refused or played
// without harm: no crash, no file in the player's current folder, nothing on stderr.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "decoder.h"
#include "support/decoder_fixture.h"
#include "support/duh_fixture.h"
#include "support/module_writer.h"
#include "support/oracle.h"
#include "support/test_env.h"
#include "tags.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

namespace fs = std::filesystem;

constexpr long kRate = 44100;  // the default SampleRate

// Where the IT header keeps the "compatible with" version and the flags word.
constexpr std::size_t kItCompatibleOffset = 0x2A;
constexpr std::size_t kItFlagsOffset = 0x2C;

// Three orders of 16 rows, 3 s in all, ending in a jump back to the start: enough for
// the note to be retriggered and the envelope to run out.
ModuleRecipe Song() {
  ModuleRecipe recipe = OneSecond(ModuleFormat::It);
  recipe.title = "Envelope";
  recipe.orders = 3;
  recipe.loopBack = true;
  return recipe;
}

ModuleRecipe WithEnvelope(int nodes) {
  ModuleRecipe recipe = Song();
  recipe.itEnvelopeNodes = nodes;
  return recipe;
}

ModuleRecipe WithDuplicateEvent() {
  ModuleRecipe recipe = Song();
  recipe.title = "Duplicate event";
  recipe.itDuplicateEvent = true;
  return recipe;
}

void SetLe16(std::vector<unsigned char>& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<unsigned char>(value & 0xFF);
  bytes[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

unsigned Le16(const std::vector<unsigned char>& bytes, std::size_t at) {
  return bytes[at] | (static_cast<unsigned>(bytes[at + 1]) << 8);
}

unsigned long Le32(const std::vector<unsigned char>& bytes, std::size_t at) {
  return Le16(bytes, at) | (static_cast<unsigned long>(Le16(bytes, at + 2)) << 16);
}

// Sends everything written to fd 2 into a file while it lives, so that what DUMB prints
// can be checked. DUMB writes with fprintf(stderr), which is unbuffered, straight to fd 2.
class StderrCapture {
 public:
  explicit StderrCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved_ = dup(STDERR_FILENO);
    // dup2 gives the new descriptor here, 0 in Windows' C run-time; -1 on failure in both.
    active_ = fd >= 0 && saved_ >= 0 && dup2(fd, STDERR_FILENO) != -1;
    if (fd >= 0) close(fd);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() { Stop(); }

  bool Active() const { return active_; }

  // Puts stderr back and returns what was written meanwhile.
  std::string Stop() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    return ReadFile(path_);
  }

 private:
  std::string path_;
  int saved_ = -1;
  bool active_ = false;
};

// Makes folder the current one while it lives, as a player's own current folder would be
// wherever it was started from.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : previous_(fs::current_path(error_)) {
    if (!error_) fs::current_path(folder, error_);
    entered_ = !error_;
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  ~CurrentFolder() {
    if (entered_) {
      std::error_code back;
      fs::current_path(previous_, back);
      EXPECT_FALSE(back) << previous_;
    }
  }

  bool Entered() const { return entered_; }

 private:
  std::error_code error_;
  fs::path previous_;
  bool entered_ = false;
};

class DumbPatchesTest : public PlayingTest {
 protected:
  // A folder beside the test's files, which only the test itself writes to.
  fs::path Folder(const std::string& name) const {
    const fs::path folder = fs::path(dir_).parent_path() / name;
    fs::create_directories(folder);
    return folder;
  }
};

// The module writer's options for these files: what they add to the plain module.
TEST(ItFixtures, EnvelopeOptionAddsOneInstrumentDeclaringTheNodeCount) {
  const std::vector<unsigned char> plain = WriteModule(Song());
  for (const int nodes : {0, 1, 25, 26, 255}) {
    const std::vector<unsigned char> bytes = WriteModule(WithEnvelope(nodes));
    // One 32-bit offset in the header, and the instrument's 554 bytes.
    ASSERT_EQ(bytes.size(), plain.size() + 4 + 554) << nodes;
    EXPECT_EQ(Le16(bytes, 0x22), 1u) << "instruments";
    EXPECT_NE(Le16(bytes, kItFlagsOffset) & 0x04, 0u) << "instrument mode";
    // The instrument's offset follows the order list: 0xC0 + orders + the terminator.
    const std::size_t offsetTable = 0xC0 + static_cast<std::size_t>(Song().orders) + 1;
    const std::size_t instrument = Le32(bytes, offsetTable);
    ASSERT_LT(instrument + 554, bytes.size());
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(instrument),
                          bytes.begin() + static_cast<std::ptrdiff_t>(instrument) + 4),
              "IMPI");
    const std::size_t envelope = instrument + 0x130;
    EXPECT_EQ(bytes[envelope], 0x01) << "volume envelope on";
    EXPECT_EQ(bytes[envelope + 1], nodes) << "declared node count";
    // The panning envelope's block starts 82 bytes on, whatever the count claimed.
    EXPECT_EQ(bytes[envelope + 82], 0x00) << nodes;
    EXPECT_EQ(bytes[envelope + 83], 0x00) << nodes;
  }
}

TEST(ItFixtures, DuplicateEventAddsAnEventToRowZeroOfEachPattern) {
  for (const bool note : {true, false}) {
    ModuleRecipe plain = Song();
    plain.note = note;
    ModuleRecipe doubled = plain;
    doubled.itDuplicateEvent = true;
    // One 3-byte event per pattern next to the note, or two where there is none.
    const std::size_t added = 3 * static_cast<std::size_t>(plain.orders) * (note ? 1 : 2);
    EXPECT_EQ(WriteModule(doubled).size(), WriteModule(plain).size() + added) << note;
  }
}

TEST(ItFixtures, TheOptionsAreForItAloneAndWithinTheirRange) {
  const struct {
    ModuleFormat format;
    int nodes;
    bool duplicate;
    bool writable;
  } table[] = {
      {ModuleFormat::It, -1, false, true},  {ModuleFormat::It, 0, true, true},
      {ModuleFormat::It, 255, true, true},  {ModuleFormat::It, 256, false, false},
      {ModuleFormat::It, -2, false, false}, {ModuleFormat::Xm, 25, false, false},
      {ModuleFormat::Mod, -1, true, false}, {ModuleFormat::S3m, 1, false, false},
  };
  for (const auto& row : table) {
    ModuleRecipe recipe;
    recipe.format = row.format;
    recipe.itEnvelopeNodes = row.nodes;
    recipe.itDuplicateEvent = row.duplicate;
    EXPECT_EQ(IsWritable(recipe), row.writable) << Extension(row.format) << " " << row.nodes;
    EXPECT_EQ(WriteModule(recipe).empty(), !row.writable)
        << Extension(row.format) << " " << row.nodes;
  }
}

// Up to 25 nodes is what the format holds: such envelopes load and, flat at full level,
// sound exactly like the same song in sample mode, for the same length, with and without
// the initial run-through.
TEST_F(DumbPatchesTest, EnvelopesTheFormatHoldsPlayLikeSampleMode) {
  for (const bool runthrough : {true, false}) {
    UseRunthrough(runthrough);
    const long expectedFrames = ExpectedFrames(Song(), kRate);
    FileInfo info{};
    ASSERT_EQ(Open(Write(Song(), "sample-mode.it"), &info), 1);
    const Played reference = PlayToEnd(2 * expectedFrames);
    CloseFile();
    ASSERT_EQ(reference.frames, expectedFrames);

    for (const int nodes : {0, 1, 2, 24, 25}) {
      SCOPED_TRACE(::testing::Message() << nodes << " nodes, run-through " << runthrough);
      const std::string path = Write(WithEnvelope(nodes), "nodes-" + std::to_string(nodes) + ".it");
      const Opened opened = OpenAndTag(path);
      ASSERT_EQ(opened.open, 1);
      EXPECT_EQ(opened.info.durationMs, runthrough ? UnitsToMs(ExpectedLength(Song())) : 0);
      EXPECT_EQ(opened.tag, 1);
      EXPECT_EQ(opened.title, "Envelope");
      const Played played = PlayToEnd(2 * expectedFrames);
      EXPECT_TRUE(played.ended);
      EXPECT_EQ(played.frames, expectedFrames);
      EXPECT_TRUE(played.pcm == reference.pcm) << "differs from sample mode";
      CloseFile();
    }
  }
}

// More than 25 nodes can only come from a crafted file; DUMB used to read them past the
// end of its 25-entry node arrays (CVE-2006-3668). Now the module is refused, by the full
// loader as by the quick one that the title lookup uses, and the decoder carries on.
TEST_F(DumbPatchesTest, EnvelopesClaimingMoreNodesThanTheFormatHoldsAreRefused) {
  const std::string good = Write(Song(), "good.it");
  for (const bool runthrough : {true, false}) {
    UseRunthrough(runthrough);
    for (const int nodes : {26, 27, 100, 255}) {
      SCOPED_TRACE(::testing::Message() << nodes << " nodes, run-through " << runthrough);
      const Opened opened = OpenAndTag(Write(WithEnvelope(nodes), "nodes.it"));
      EXPECT_EQ(opened.open, 0);
      EXPECT_EQ(opened.tag, 0);
      EXPECT_EQ(Decoder().module, nullptr);
      EXPECT_EQ(StartDecode(), 0);
      WaveBlock block{nullptr, 0, 0};
      EXPECT_EQ(Decode(&block), -1);

      FileInfo info{};
      EXPECT_EQ(Open(good, &info), 1) << "the next file still opens";
      CloseFile();
    }
  }
}

// DUMB frees a DUH's tags when it gives up on one half-read, and used to free whatever
// the fresh allocation held there. Every damaged file below starts with "DUH!", so no
// other loader in the chain takes it either.
TEST_F(DumbPatchesTest, DuhFilesThatDumbGivesUpOnAreRefused) {
  const std::vector<unsigned char> whole = WriteDuh(65536);
  ASSERT_EQ(whole.size(), 24u);
  std::vector<unsigned char> unknownType = whole;
  unknownType[12] = 'X';  // the signal's type id follows signature, length and count
  std::vector<unsigned char> noSignals = whole;
  noSignals[8] = 0;  // the signal count, little-endian
  const auto cut = [&whole](std::size_t n) {
    return std::vector<unsigned char>(whole.begin(),
                                      whole.begin() + static_cast<std::ptrdiff_t>(n));
  };
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } table[] = {
      {"unknown signal type", unknownType},
      {"ends after the header", cut(12)},
      {"ends after the signal type", cut(16)},
      {"ends inside the signal", cut(23)},
      {"ends inside the length", cut(6)},
      {"no signals", noSignals},
  };
  for (const bool runthrough : {true, false}) {
    UseRunthrough(runthrough);
    // Known to DUMB, so that the damaged files fail on the damage and the whole one loads.
    RegisterTestSignalType();
    const Opened control = OpenAndTag(WriteBytes(whole, "whole.duh"));
    EXPECT_EQ(control.open, 1);
    EXPECT_EQ(control.info.durationMs, 1000);
    EXPECT_EQ(control.tag, 0) << "a DUH has no title";
    CloseFile();
    for (const auto& row : table) {
      SCOPED_TRACE(::testing::Message() << row.name << ", run-through " << runthrough);
      const Opened opened = OpenAndTag(WriteBytes(row.bytes, "damaged.duh"));
      EXPECT_EQ(opened.open, 0);
      EXPECT_EQ(opened.tag, 0);
      EXPECT_EQ(Decoder().module, nullptr);
    }
  }
}

// Two events for one channel in one row set off a duplicate-event detector in DUMB's IT
// reader, which appended a report to dupentry.txt in the current folder, and abort()ed
// when it couldn't open that. The module must load and play with the player's current
// folder left alone, also where it can't be written (as root the mode stops nothing, so
// the folder is checked as well).
TEST_F(DumbPatchesTest, DuplicateEventsLeaveTheCurrentFolderAlone) {
  const std::string path = Write(WithDuplicateEvent(), "duplicate.it");
  const long expectedFrames = ExpectedFrames(WithDuplicateEvent(), kRate);
  const struct {
    const char* name;
    fs::perms mode;
  } folders[] = {
      {"writable", fs::perms::owner_all},
      {"read-only", fs::perms::owner_read | fs::perms::owner_exec},  // 0500
  };
  for (const auto& folder : folders) {
    for (const bool runthrough : {true, false}) {
      SCOPED_TRACE(::testing::Message() << folder.name << " folder, run-through " << runthrough);
      UseRunthrough(runthrough);
      const fs::path cwd = Folder(std::string("cwd-") + folder.name + (runthrough ? "-1" : "-0"));
      fs::permissions(cwd, folder.mode);
      Opened opened;
      Played played;
      {
        const CurrentFolder inside(cwd);
        ASSERT_TRUE(inside.Entered()) << cwd;
        opened = OpenAndTag(path);
        played = PlayToEnd(2 * expectedFrames);
        CloseFile();
      }
      fs::permissions(cwd, fs::perms::owner_all);
      EXPECT_EQ(opened.open, 1);
      EXPECT_EQ(opened.tag, 1);
      EXPECT_EQ(opened.title, "Duplicate event");
      EXPECT_TRUE(played.ended);
      EXPECT_EQ(played.frames, expectedFrames);
      EXPECT_FALSE(fs::exists(cwd / "dupentry.txt"));
      EXPECT_TRUE(fs::is_empty(cwd)) << cwd;
    }
  }
}

TEST_F(DumbPatchesTest, StderrCaptureSeesWhatIsPrinted) {
  StderrCapture capture(Folder("capture").string() + "/stderr.txt");
  ASSERT_TRUE(capture.Active());
  std::fprintf(stderr, "seen");
  EXPECT_EQ(capture.Stop(), "seen");
}

// A plug-in prints nothing: the player's stderr is not ours to write to. DUMB's IT reader
// printed from its developer aids: for old-format (before IT 2.00) instruments, and when
// the header's "MIDI configuration" flag and its "embedded" bit disagree.
TEST_F(DumbPatchesTest, LoadingPrintsNothing) {
  std::vector<unsigned char> oldInstrument = WriteModule(WithEnvelope(25));
  SetLe16(oldInstrument, kItCompatibleOffset, 0x0100);  // read with the IT 1.x layout
  std::vector<unsigned char> midiFlag = WriteModule(Song());
  // Flag bit 7 asks for an embedded MIDI configuration; special bit 3 would say there is one.
  SetLe16(midiFlag, kItFlagsOffset, Le16(midiFlag, kItFlagsOffset) | 0x80);
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    int opens;
  } table[] = {
      {"duplicate event", WriteModule(WithDuplicateEvent()), 1},
      {"25 envelope nodes", WriteModule(WithEnvelope(25)), 1},
      {"26 envelope nodes", WriteModule(WithEnvelope(26)), 0},
      {"255 envelope nodes", WriteModule(WithEnvelope(255)), 0},
      {"old-format instrument", oldInstrument, 1},
      {"MIDI flag without MIDI data", midiFlag, 1},
  };
  const std::string log = Folder("capture").string() + "/stderr.txt";
  for (const bool runthrough : {true, false}) {
    UseRunthrough(runthrough);
    for (const auto& row : table) {
      SCOPED_TRACE(::testing::Message() << row.name << ", run-through " << runthrough);
      const std::string path = WriteBytes(row.bytes, "printed.it");
      StderrCapture capture(log);
      ASSERT_TRUE(capture.Active());
      const Opened opened = OpenAndTag(path);
      CloseFile();
      const std::string printed = capture.Stop();
      EXPECT_EQ(printed, "");
      EXPECT_EQ(opened.open, row.opens);
      EXPECT_EQ(opened.tag, row.opens);
    }
  }
}

// Packed IT samples, as Impulse Tracker packs them (8- and 16-bit, IT 2.14 and 2.15
// compression, over several blocks): each must decode to the very data that the same
// module stores plain, so the two render the same bytes. DUMB's 8-bit decompressor
// extended the sign of short values through a plain char, which ARM's compilers make
// unsigned, and there every packed 8-bit sample decoded to noise (patch 0030).
TEST(PackedItSamples, DecodeToTheDataStoredPlain) {
  using Packing = ItSampleShape::Packing;
  const struct {
    const char* name;
    bool sixteenBit;
    Packing packing;
  } table[] = {
      {"8-bit, IT 2.14", false, Packing::It214},
      {"8-bit, IT 2.15", false, Packing::It215},
      {"16-bit, IT 2.14", true, Packing::It214},
      {"16-bit, IT 2.15", true, Packing::It215},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    ModuleRecipe recipe;
    recipe.title = "Packed";
    recipe.speed = 3;
    recipe.rows = 32;
    // Two blocks of 8-bit data, three of 16-bit; played a little faster than its own
    // rate, so that the song's 1.6 s reach the last block.
    recipe.itSample = {40000, row.sixteenBit, ItSampleShape::Loop::Forward, 1000, 40000, 30000};
    ModuleRecipe packedRecipe = recipe;
    packedRecipe.itSample.packing = row.packing;
    // Packed indeed: the ramp's steps take fewer bits than the samples' own.
    EXPECT_LT(WriteModule(packedRecipe).size(), WriteModule(recipe).size());

    const std::string plain = ScratchDir() + "/plain.it", packed = ScratchDir() + "/packed.it";
    ASSERT_TRUE(WriteModuleFile(plain, recipe));
    ASSERT_TRUE(WriteModuleFile(packed, packedRecipe));

    OracleParams params;
    params.quality = 0;  // each output frame one sample frame, as stored
    OracleStream a, b;
    ASSERT_TRUE(a.Open(plain, params));
    ASSERT_TRUE(b.Open(packed, params));
    std::vector<unsigned char> blockA(4096 * 4), blockB(4096 * 4);
    long frames = 0;
    for (;;) {
      const long na = a.Render(4096, blockA.data());
      const long nb = b.Render(4096, blockB.data());
      ASSERT_EQ(na, nb);
      if (na <= 0) break;
      ASSERT_EQ(std::memcmp(blockA.data(), blockB.data(), static_cast<std::size_t>(na) * 4), 0)
          << "from frame " << frames;
      frames += na;
    }
    EXPECT_GT(frames, 44100);
  }
}

}  // namespace
}  // namespace trelkin
