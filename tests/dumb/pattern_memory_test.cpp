// What pattern data can make the plug-in hold. DUMB keeps each pattern event as a 7-byte
// entry, and each format stores events more tightly: an IT event, or an end of row, can
// be one byte, an XM note two. Playing holds them all, no more than 7 bytes a byte of the
// file; a title read (the player's playlist) holds none, and refuses what an open refuses.

#include <gtest/gtest.h>

#include <dumb.h>
extern "C" {
#include <internal/it.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder.h"
#include "loader_chain.h"
#include "support/byte_writer.h"
#include "support/crafted_modules.h"
#include "support/decoder_fixture.h"
#include "support/module_writer.h"
#include "support/test_env.h"
#include "tags.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

const char kTitle[] = "Pattern flood";

// IT: 64 channels, each given a mask once that repeats its last note, instrument, volume
// and effect, then row after row of one-byte events, one per channel, and the row's end:
// 65 entries from 65 bytes, as many rows as the pattern's 65535 bytes hold, every one of
// them played. No samples, so the notes are silent.
std::vector<unsigned char> ItFlood(int patterns) {
  ByteWriter w;
  w.Text("IMPM", 4);
  w.Text(kTitle, 26);
  w.Le16(0);
  for (const unsigned v : {2u, 0u, 0u, static_cast<unsigned>(patterns), 0x214u, 0x214u, 9u, 0u}) w.Le16(v);
  for (const unsigned v : {128u, 48u, 6u, 125u, 128u, 0u}) w.U8(v);
  w.Le16(0);
  w.Le32(0);
  w.Le32(0);
  for (int c = 0; c < 64; ++c) w.U8(32);
  for (int c = 0; c < 64; ++c) w.U8(64);
  w.U8(0);  // the order list: pattern 0, then the end
  w.U8(255);
  const std::size_t table = w.Size();
  for (int p = 0; p < patterns; ++p) w.Le32(0);
  constexpr int kRepeatedRows = (65535 - 129) / 65;
  for (int p = 0; p < patterns; ++p) {
    w.SetLe32(table + 4 * static_cast<std::size_t>(p), static_cast<unsigned long>(w.Size()));
    w.Le16(129 + 65 * kRepeatedRows);
    w.Le16(1 + kRepeatedRows);
    w.Le32(0);
    for (unsigned c = 0; c < 64; ++c) {
      w.U8(0x81 + c);
      w.U8(0xF0);
    }
    w.U8(0);
    for (int row = 0; row < kRepeatedRows; ++row) {
      for (unsigned c = 0; c < 64; ++c) w.U8(1 + c);
      w.U8(0);
    }
  }
  return w.Take();
}

// XM: one channel, each row a two-byte note, as many rows as the 1280 bytes a channel
// that DUMB's reader takes: a note and a row's end from two bytes.
std::vector<unsigned char> XmFlood(int patterns) {
  ByteWriter w;
  w.Text("Extended Module: ", 17);
  w.Text(kTitle, 20);
  w.U8(0x1A);
  w.Text("trelkin tests", 20);
  w.Le16(0x104);
  w.Le32(276);
  for (const unsigned v : {1u, 0u, 1u, static_cast<unsigned>(patterns), 0u, 1u, 6u, 125u}) w.Le16(v);
  w.Zeros(256);  // the order list: pattern 0
  for (int p = 0; p < patterns; ++p) {
    w.Le32(9);
    w.U8(0);
    w.Le16(640);
    w.Le16(1280);
    for (int row = 0; row < 640; ++row) {
      w.U8(0x81);
      w.U8(49);
    }
  }
  return w.Take();
}

// S3M: in row 0 of each pattern, as many two-byte volume events on channel 0 as the 64
// KiB that DUMB's reader takes, then the 64 rows' ends; the patterns 64 KiB apart, as far
// into the file as the format's 16-bit pointers reach.
std::vector<unsigned char> S3mFlood(int patterns) {
  ByteWriter w;
  w.Text(kTitle, 28);
  for (const unsigned v : {0x1Au, 16u, 0u, 0u}) w.U8(v);
  for (const unsigned v : {2u, 0u, static_cast<unsigned>(patterns), 0u, 0x1320u, 2u}) w.Le16(v);
  w.Text("SCRM", 4);
  for (const unsigned v : {64u, 6u, 125u, 0xB0u, 16u, 0u}) w.U8(v);
  w.Zeros(10);
  for (unsigned c = 0; c < 32; ++c) w.U8(c < 16 ? c : 255);
  w.U8(0);  // the order list: pattern 0, then the end
  w.U8(255);
  const std::size_t table = w.Size();
  for (int p = 0; p < patterns; ++p) w.Le16(0);
  constexpr int kEvents = 32700;
  for (int p = 0; p < patterns; ++p) {
    w.AlignTo(16);
    w.SetLe16(table + 2 * static_cast<std::size_t>(p), static_cast<unsigned>(w.Size() / 16));
    w.Le16(2 * kEvents + 64 + 2);
    for (int e = 0; e < kEvents; ++e) {
      w.U8(0x40);
      w.U8(32);
    }
    w.Zeros(64);
  }
  return w.Take();
}

// MOD: one channel ("1CHN"), every cell of every one of the 128 patterns an effect.
std::vector<unsigned char> ModFlood() {
  ByteWriter w;
  w.Text(kTitle, 20);
  for (int s = 0; s < 31; ++s) {
    w.Zeros(22);  // the name
    w.Be16(0);    // no frames
    w.U8(0);      // finetune
    w.U8(64);     // volume
    w.Be16(0);    // no loop
    w.Be16(1);
  }
  for (const unsigned v : {128u, 127u}) w.U8(v);
  for (unsigned o = 0; o < 128; ++o) w.U8(o);
  w.Text("1CHN", 4);
  for (int cell = 0; cell < 128 * 64; ++cell)
    for (const unsigned v : {0u, 0u, 0x0Cu, 0x20u}) w.U8(v);
  return w.Take();
}

// The bytes that the module's patterns hold in DUMB.
std::size_t PatternBytes(DUH* module) {
  const auto* sigdata = static_cast<const DUMB_IT_SIGDATA*>(static_cast<void*>(duh_get_it_sigdata(module)));
  std::size_t bytes = 0;
  for (int p = 0; p < sigdata->n_patterns; ++p)
    bytes += static_cast<std::size_t>(sigdata->pattern[p].n_entries) * sizeof(IT_ENTRY);
  return bytes;
}

struct Flood {
  const char* name;
  std::vector<unsigned char> bytes;
  const char* extension;
  double entryBytesAByte;  // what the quick reader keeps, for each byte of the file, at least
};

std::vector<Flood> Floods() {
  return {
      {"IT one-byte events", ItFlood(16), ".it", 6.9},
      {"XM two-byte notes on one channel", XmFlood(64), ".xm", 6.8},
      {"S3M two-byte events", S3mFlood(4), ".s3m", 3.4},
      {"MOD of one channel", ModFlood(), ".mod", 3.3},
  };
}

class PatternMemoryTest : public PlayingTest {};

// The quick and run-through readers keep every entry, at most 7 bytes a byte of the file
// (each fixture near its format's most); a title read keeps none, and finds the title.
TEST_F(PatternMemoryTest, PlayingHoldsAtMostSevenBytesAByteAndATitleReadNone) {
  for (const Flood& flood : Floods()) {
    SCOPED_TRACE(flood.name);
    const std::string path = WriteBytes(flood.bytes, std::string("flood") + flood.extension);
    const double size = static_cast<double>(flood.bytes.size());
    for (const LoadMode mode : {LoadMode::Quick, LoadMode::Runthrough}) {
      DUH* module = LoadModule(path.c_str(), mode);
      ASSERT_NE(module, nullptr);
      const double held = static_cast<double>(PatternBytes(module));
      EXPECT_LE(held, 7 * size);
      EXPECT_GE(held, flood.entryBytesAByte * size);
      unload_duh(module);
    }
    DUH* module = LoadModule(path.c_str(), LoadMode::Tags);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(PatternBytes(module), 0u);
    unload_duh(module);
    TagRecord tag{};
    EXPECT_EQ(GetFileTag(U16(path).c_str(), &tag), 1);
    EXPECT_EQ(U8(tag.text[0]), kTitle);
  }
}

// Through the slots, in the process's own memory: a title read of a 4 MiB IT whose
// patterns take 29 MiB to play adds next to nothing (it took those 29 MiB); an open, with
// or without the run-through, no more than 7 bytes a byte and what any open adds (the
// renderer). (A fresh process for each test, as CTest runs them, so that the peak is
// this file's.)
TEST_F(PatternMemoryTest, ATitleReadOfAHugePatternFileTakesNoMemoryForItsPatterns) {
  std::string path;
  std::size_t size = 0;
  {
    const std::vector<unsigned char> bytes = ItFlood(64);
    size = bytes.size();
    path = WriteBytes(bytes, "flood.it");
  }
  TagRecord tag{};
  std::size_t before = PeakMemoryBytes();
  EXPECT_EQ(GetFileTag(U16(path).c_str(), &tag), 1);
  EXPECT_LT(PeakMemoryBytes() - before, std::size_t{2} << 20);
  for (const bool runthrough : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "run-through " << runthrough);
    UseRunthrough(runthrough);
    before = PeakMemoryBytes();
    FileInfo info{};
    EXPECT_EQ(Open(path, &info), 1);
    EXPECT_LT(PeakMemoryBytes() - before, 7 * size + (std::size_t{8} << 20));
    CloseFile();
  }
}

// A title read checks what an open checks: over the floods, every crafted module, the
// corpus and copies of them cut short or with a byte changed, the tag readers take a file
// exactly when the quick readers do, with the same title.
TEST_F(PatternMemoryTest, ATitleReadRefusesExactlyWhatAnOpenRefuses) {
  struct Base {
    std::string name;
    std::vector<unsigned char> bytes;
  };
  std::vector<Base> bases;
  for (Flood& flood : Floods()) bases.push_back({std::string("flood") + flood.extension, std::move(flood.bytes)});
  for (const Crafted& crafted : CraftedModules())
    bases.push_back({std::string("crafted") + Extension(crafted.recipe.format), WriteModule(crafted.recipe)});
  for (const std::string& corpus : CorpusModules()) {
    const std::string contents = ReadFile(corpus);
    bases.push_back({"corpus" + corpus.substr(corpus.rfind('.')), {contents.begin(), contents.end()}});
  }
  int taken = 0;
  int refused = 0;
  for (const Base& base : bases) {
    const std::size_t n = base.bytes.size();
    std::vector<std::vector<unsigned char>> variants{base.bytes};
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{60}, std::size_t{200}, std::size_t{1084}})
      if (cut < n) variants.emplace_back(base.bytes.begin(), base.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    for (std::size_t i = 1; i < 16; ++i) {
      variants.emplace_back(base.bytes.begin(), base.bytes.begin() + static_cast<std::ptrdiff_t>(n * i / 16));
      for (const unsigned char value : {0x00, 0xFF}) {
        std::vector<unsigned char> changed = base.bytes;
        changed[(i * 37 + value) % std::min<std::size_t>(n, 2048)] = value;  // the headers
        variants.push_back(changed);
        changed = base.bytes;
        changed[n * i / 16] = value;
        variants.push_back(std::move(changed));
      }
    }
    for (std::size_t v = 0; v < variants.size(); ++v) {
      const std::string path = WriteBytes(variants[v], "variant" + base.name.substr(base.name.rfind('.')));
      DUH* quick = LoadModule(path.c_str(), LoadMode::Quick);
      DUH* tags = LoadModule(path.c_str(), LoadMode::Tags);
      EXPECT_EQ(quick != nullptr, tags != nullptr) << base.name << " variant " << v;
      if (quick && tags) {
        const char* quickTitle = duh_get_tag(quick, "TITLE");
        const char* tagsTitle = duh_get_tag(tags, "TITLE");
        EXPECT_EQ(std::string(quickTitle ? quickTitle : "(none)"), std::string(tagsTitle ? tagsTitle : "(none)"))
            << base.name << " variant " << v;
      }
      (quick ? taken : refused)++;
      if (quick) unload_duh(quick);
      if (tags) unload_duh(tags);
    }
  }
  // Both sides are tried.
  EXPECT_GT(taken, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace trelkin
