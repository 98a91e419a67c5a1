// Every real module of the corpus, at every setting that changes the output: the
// decoder's PCM, stream description and titles must equal DUMB's own, byte for byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "decoder.h"
#include "support/compare.h"
#include "support/configs.h"
#include "support/oracle.h"
#include "support/test_env.h"
#include "tags.h"
#include "text.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

class CorpusTest : public ::testing::TestWithParam<std::tuple<OutputConfig, std::string>> {
 protected:
  void SetUp() override { Init(); }
  void TearDown() override { Quit(); }
};

// DUMB's title as the player is given it: converted, and without the blanks that pad
// many fixed-width song names.
std::basic_string<Utf16Char> Utf16Title(const char* title) {
  Utf16Char text[kTagTextUnits];
  TitleToUtf16(title, text, kTagTextUnits);
  std::basic_string<Utf16Char> trimmed = text;
  trimmed.erase(trimmed.find_last_not_of(TRELKIN_TEXT(" \t")) + 1);
  return trimmed;
}

TEST_P(CorpusTest, PlaysExactlyLikeDumb) {
  const OutputConfig& config = std::get<0>(GetParam());
  const std::string& path = std::get<1>(GetParam());
  WriteStore(UsePrivateStore(), config.store);

  OracleStream reference;
  const bool loads = reference.Open(path, config.expected);
  FileInfo info;
  ASSERT_EQ(OpenFile(U16(path).c_str(), &info), loads ? 1 : 0);
  if (!loads) GTEST_SKIP() << "DUMB refuses " << path;

  EXPECT_EQ(info.channels, config.expected.channels);
  EXPECT_EQ(info.sampleRate, config.expected.rate);
  EXPECT_EQ(info.bits, config.expected.bits);
  EXPECT_EQ(info.bitrateKbps, 1);
  EXPECT_EQ(info.durationMs, static_cast<std::int32_t>(reference.LengthUnits() * 0.0152587890625));

  TagRecord tag;
  ASSERT_EQ(GetTag(&tag), reference.Title() ? 1 : 0);
  if (reference.Title()) {
    EXPECT_EQ(tag.text[0], Utf16Title(reference.Title()));
  }

  ASSERT_EQ(StartDecode(), 1);
  PlayOutcome outcome;
  ASSERT_TRUE(PlaysLike(reference, config.blockBytes, config.seconds * config.expected.rate, &outcome));
  if (!config.expected.looped) {
    EXPECT_TRUE(outcome.ended);
  }
}

class CorpusTitle : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { Init(); }
  void TearDown() override { Quit(); }
};

TEST_P(CorpusTitle, FileTagIsDumbsTitle) {
  const std::string& path = GetParam();
  OracleParams quick;
  quick.runthrough = false;
  OracleStream reference;
  ASSERT_TRUE(reference.Open(path, quick));
  TagRecord tag;
  ASSERT_EQ(GetFileTag(U16(path).c_str(), &tag), reference.Title() ? 1 : 0);
  if (reference.Title()) {
    EXPECT_EQ(tag.text[0], Utf16Title(reference.Title()));
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest,
                         ::testing::Combine(::testing::ValuesIn(kOutputConfigs),
                                            ::testing::ValuesIn(CorpusModules())),
                         ConfigModuleName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusTest);
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTitle, ::testing::ValuesIn(CorpusModules()),
                         [](const auto& info) { return ModuleTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusTitle);

// The test command fetches the corpus first; a run without it must not pass silently.
TEST(Corpus, IsPresentWhenRequired) {
  const char* required = std::getenv("TRELKIN_REQUIRE_CORPUS");
  if (!required || std::string(required) != "1") GTEST_SKIP() << "corpus not required";
  EXPECT_GE(CorpusModules().size(), 40u);
}

}  // namespace
}  // namespace trelkin
