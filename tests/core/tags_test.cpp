// Titles into the host's tag record.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "decoder.h"
#include "support/compare.h"
#include "support/decoder_fixture.h"
#include "support/duh_fixture.h"
#include "tags.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

// Every byte starts as 0xEE, so whatever a call writes, even a zero, differs from what was there
// and an untouched field still shows the pattern.
TagRecord Filled() {
  TagRecord tag;
  std::memset(&tag, 0xEE, sizeof tag);
  return tag;
}

// Compares raw bytes, so the gap and the units after a text's terminator count too.
bool Same(const TagRecord& a, const TagRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Everything but text 1 is cleared; the alignment gap is left alone.
void ExpectCleared(const TagRecord& tag) {
  // Needs a record that came from Filled(): the gap check looks for its 0xEE bytes. The loop
  // starts at 1 because callers check text 0 themselves, and it wants every unit zero, not just
  // the first.
  for (int t = 1; t < 5; ++t) {
    for (std::size_t u = 0; u < kTagTextUnits; ++u) ASSERT_EQ(tag.text[t][u], 0) << t << "," << u;
  }
  EXPECT_EQ(tag.integer1, 0);
  EXPECT_EQ(tag.integer2, 0);
  EXPECT_EQ(tag.gap[0], 0xEE);
  EXPECT_EQ(tag.gap[1], 0xEE);
}

TEST_F(DecoderTest, FileTagReadsTheTitleOfEveryFormat) {
  struct Case {
    ModuleFormat format;
    std::string title;
    std::string expected;
  } cases[] = {
      {ModuleFormat::It, "Intro", "Intro"},
      {ModuleFormat::Xm, "Intro", "Intro"},
      {ModuleFormat::S3m, "Intro", "Intro"},
      {ModuleFormat::Mod, "Intro", "Intro"},
      {ModuleFormat::It, "", ""},  // a blank name is still a title
      {ModuleFormat::Mod, "", ""},
      {ModuleFormat::Xm, "caf\xe9", "caf\u00e9"},  // Windows-1252, as trackers wrote it
      // Fixed-width names padded with blanks lose them; a name of blanks alone is empty,
      // and the player then shows the file's name.
      {ModuleFormat::Xm, "Padded" + std::string(14, ' '), "Padded"},
      {ModuleFormat::Mod, "Two  words \t ", "Two  words"},
      {ModuleFormat::It, "  Leading kept", "  Leading kept"},
      {ModuleFormat::S3m, std::string(28, ' '), ""},
      {ModuleFormat::Xm, std::string(20, ' '), ""},
  };
  for (const Case& c : cases) {
    ModuleRecipe recipe = OneSecond(c.format);
    recipe.title = c.title;
    const std::string path = Write(recipe, std::string("t") + Extension(c.format));
    // A fresh record for each case, so a title left by the previous one can't pass for this one's.
    TagRecord tag = Filled();
    ASSERT_EQ(GetFileTag(U16(path).c_str(), &tag), 1) << path;
    EXPECT_EQ(U8(tag.text[0]), c.expected) << path;
    ExpectCleared(tag);
  }
}

TEST_F(DecoderTest, FileTagRefusalsLeaveTheRecordAlone) {
  const std::string text = dir_ + "/readme.mod";
  WriteFile(text, "not a module");
  // The last name, 300 letters, is longer than the 259 bytes PathToNarrow accepts.
  const std::string cases[] = {dir_ + "/missing.xm", text, dir_ + "/" + std::string(300, 'x')};
  for (const std::string& path : cases) {
    TagRecord tag = Filled();
    EXPECT_EQ(GetFileTag(U16(path).c_str(), &tag), 0) << path;
    // A refusal doesn't even clear the record, unlike a module that loads but has no title.
    EXPECT_TRUE(Same(tag, Filled())) << path;
  }
  TagRecord tag = Filled();
  EXPECT_EQ(GetFileTag(nullptr, &tag), 0);
  EXPECT_EQ(GetFileTag(U16(text).c_str(), nullptr), 0);
}

TEST_F(DecoderTest, FileTagNeedsInit) {
  const std::string path = Write(OneSecond(ModuleFormat::It), "i.it");
  Quit();
  TagRecord tag = Filled();
  // EXPECT rather than ASSERT here and below, so that a failure still reaches the Init() that
  // undoes Quit().
  EXPECT_EQ(GetFileTag(U16(path).c_str(), &tag), 0);
  EXPECT_TRUE(Same(tag, Filled()));
  Init();
}

TEST_F(DecoderTest, TagReadsTheOpenModule) {
  // One record serves both calls: the refused one leaves it filled, which ExpectCleared relies on
  // after the second.
  TagRecord tag = Filled();
  EXPECT_EQ(GetTag(&tag), 0);  // nothing open
  EXPECT_TRUE(Same(tag, Filled()));

  ModuleRecipe recipe = OneSecond(ModuleFormat::S3m);
  recipe.title = "Open song   ";
  FileInfo info;
  ASSERT_EQ(Open(Write(recipe, "o.s3m"), &info), 1);
  ASSERT_EQ(GetTag(&tag), 1);
  EXPECT_EQ(U8(tag.text[0]), "Open song");
  ExpectCleared(tag);
  EXPECT_EQ(GetTag(nullptr), 0);
}

TEST_F(DecoderTest, TagOfAModuleWithoutTitleOnlyClears) {
  // Registered before the file is opened, since DUMB can load a signal only when its type is
  // known.
  RegisterTestSignalType();
  const std::string path = dir_ + "/song.duh";
  ASSERT_TRUE(WriteDuhFile(path, 65536));
  FileInfo info;
  ASSERT_EQ(Open(path, &info), 1);
  TagRecord tag = Filled();
  // Returns 0 as a refusal does, yet the other fields are cleared; only text 1 keeps its filler,
  // two 0xEE bytes to a 16-bit unit.
  EXPECT_EQ(GetTag(&tag), 0);
  ExpectCleared(tag);
  EXPECT_EQ(tag.text[0][0], static_cast<Utf16Char>(0xEEEE));  // text 1 untouched
  // Filled again, or the clearing done by GetTag would pass for GetFileTag's.
  tag = Filled();
  EXPECT_EQ(GetFileTag(U16(path).c_str(), &tag), 0);
  ExpectCleared(tag);
}

TEST_F(DecoderTest, FileTagLeavesThePlayingModuleAlone) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::It);
  recipe.orders = 3;
  const std::string playing = Write(recipe, "playing.it");
  const std::string other = Write(OneSecond(ModuleFormat::Xm), "other.xm");
  FileInfo info;
  ASSERT_EQ(Open(playing, &info), 1);
  ASSERT_EQ(StartDecode(), 1);
  OracleStream reference;
  ASSERT_TRUE(reference.Open(playing, OracleParams{}));
  // The reference moves on in step with the decoder. It stops here at a limit and resumes after
  // the tag is read, so a position or state disturbed by GetFileTag would show as a mismatch in
  // the second stretch.
  ASSERT_TRUE(PlaysLike(reference, 4096, 44100));
  TagRecord tag = Filled();
  ASSERT_EQ(GetFileTag(U16(other).c_str(), &tag), 1);
  PlayOutcome outcome;
  ASSERT_TRUE(PlaysLike(reference, 4096, std::numeric_limits<long>::max(), &outcome));
  EXPECT_TRUE(outcome.ended);
  // Playing to the end doesn't close the module, so its title can still be read.
  ASSERT_EQ(GetTag(&tag), 1);
  EXPECT_EQ(U8(tag.text[0]), "One second");
}

}  // namespace
}  // namespace trelkin
