// The plug-in as the player sees it: loaded from its file, reached only through
// mapGetDecoder and the descriptor's slots.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "support/compare.h"
#include "support/configs.h"
#include "support/module_writer.h"
#include "support/plugin_fixture.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace
using host::PluginHost;
using U16String = std::basic_string<Utf16Char>;

// Drives the descriptor's slots and compares what they return and write with fixed values or with
// DUMB's own output. The first tests take the table and its small services one at a time. The
// playing tests go through OpenFile, StartDecode, Decode until its result is no longer 0,
// StopDecode and CloseFile; where the samples matter, PlaysLike compares them with an OracleStream
// opened on the same file. The corpus tests write their settings to the store before Init, so one
// loads its own plug-in and the other restarts the fixture's.
TEST_F(PluginTest, DescriptorHoldsTheVersionWordsAndEverySlot) {
  const PluginDescriptor& d = slots();
  EXPECT_EQ(d.version, 0x0101u);
  EXPECT_EQ(d.textUnitBytes, 2u);
  EXPECT_EQ(d.reserved, 0u);
  // Held as plain pointers so that one loop can test slots of different types. Nothing ties this
  // list to the struct: a slot added there must be added here by hand.
  const void* const all[] = {
      reinterpret_cast<const void*>(d.Init),         reinterpret_cast<const void*>(d.Quit),
      reinterpret_cast<const void*>(d.GetCapabilities), reinterpret_cast<const void*>(d.GetName),
      reinterpret_cast<const void*>(d.SetEqualizer), reinterpret_cast<const void*>(d.ShowConfig),
      reinterpret_cast<const void*>(d.GetFileTypeCount), reinterpret_cast<const void*>(d.GetFileType),
      reinterpret_cast<const void*>(d.IsValidFile),  reinterpret_cast<const void*>(d.OpenFile),
      reinterpret_cast<const void*>(d.Seek),         reinterpret_cast<const void*>(d.StartDecode),
      reinterpret_cast<const void*>(d.Decode),       reinterpret_cast<const void*>(d.StopDecode),
      reinterpret_cast<const void*>(d.CloseFile),    reinterpret_cast<const void*>(d.GetTag),
      reinterpret_cast<const void*>(d.GetFileTag),   reinterpret_cast<const void*>(d.OpenStream),
      reinterpret_cast<const void*>(d.DecodeStream), reinterpret_cast<const void*>(d.CloseStream)};
  for (const void* slot : all) EXPECT_NE(slot, nullptr);
}

TEST_F(PluginTest, GetDecoderTwiceGivesTheSameTable) {
  PluginDescriptor* first = host_->GetDecoder();
  PluginDescriptor before;
  // Both calls are expected to return the same address, so only a copy taken before the second
  // call can show that it changed the table.
  std::memcpy(&before, first, sizeof before);
  PluginDescriptor* second = host_->GetDecoder();
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::memcmp(&before, second, sizeof before), 0);
}

TEST_F(PluginTest, NameAndCapabilities) {
  EXPECT_EQ(slots().GetCapabilities(), 25u);
  Utf16Char name[64];
  std::fill(std::begin(name), std::end(name), static_cast<Utf16Char>(0xEEEE));
  EXPECT_EQ(slots().GetName(name), 1);
  EXPECT_EQ(U16String(name), U16("DUMB Module Decoder"));
  EXPECT_EQ(name[20], static_cast<Utf16Char>(0xEEEE));  // 19 units and the terminator only
}

TEST_F(PluginTest, FileTypes) {
  EXPECT_EQ(slots().GetFileTypeCount(), 4);
  const struct {
    int index;
    const char* extension;
    const char* description;
  } rows[] = {
      {0, "mod", "ProTracker Module (*.MOD)"},
      {1, "it", "Impulse Tracker Module (*.IT)"},
      {2, "s3m", "ScreamTracker III Module (*.S3M)"},
      {3, "xm", "FastTracker II Module (*.XM)"},
  };
  for (const auto& row : rows) {
    Utf16Char extension[64], description[64];
    ASSERT_EQ(slots().GetFileType(row.index, extension, description), 1);
    EXPECT_EQ(U8(extension), row.extension);
    EXPECT_EQ(U8(description), row.description);
  }
  // 4 is the first index past the end; the negative ones catch a check of the upper bound alone.
  // The filler must survive in both buffers, since a refused call may write nothing.
  for (int index : {4, -1, 100, std::numeric_limits<int>::min()}) {
    Utf16Char extension[8], description[8];
    std::fill(std::begin(extension), std::end(extension), static_cast<Utf16Char>(0xEEEE));
    std::fill(std::begin(description), std::end(description), static_cast<Utf16Char>(0xEEEE));
    EXPECT_EQ(slots().GetFileType(index, extension, description), 0) << index;
    for (Utf16Char c : extension) EXPECT_EQ(c, static_cast<Utf16Char>(0xEEEE));
    for (Utf16Char c : description) EXPECT_EQ(c, static_cast<Utf16Char>(0xEEEE));
  }
}

TEST_F(PluginTest, ExtensionTest) {
  // Only what follows the last dot of the file name counts, in either case and as a whole:
  // "song.xmmod" ends in "mod" and "song.modx" has it after the dot, yet both are refused, while
  // ".it" passes with no name before the dot.
  const struct {
    const char* path;
    int valid;
  } cases[] = {
      {"C:\\music\\Song.IT", 1},
      {"/music/song.Mod", 1},
      {"a.b.xm", 1},
      {"tune.s3m", 1},
      {"TUNE.S3M", 1},
      {".it", 1},
      {"C:\\my.dir\\song", 0},  // the last dot is a folder's
      {"song", 0},
      {"", 0},
      {"song.mod ", 0},
      {"song.", 0},
      {"song.mid", 0},
      {"song.modx", 0},
      {"song.xmmod", 0},
      {"song.abcdefghijklmnopqrstuvwxy", 0},  // 25 letters, cut to 20
      {"song.mod\xc3\xa9", 0},
      {"\xe6\x9b\xb2.xm", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(slots().IsValidFile(U16(c.path).c_str()), c.valid) << c.path;
  EXPECT_EQ(slots().IsValidFile(nullptr), 0);
}

TEST_F(PluginTest, UnsupportedServicesAreRefused) {
  int equalizer[10] = {};
  EXPECT_EQ(slots().SetEqualizer(equalizer), 0);
  EXPECT_EQ(slots().SetEqualizer(nullptr), 0);
  EXPECT_EQ(slots().OpenStream(nullptr, nullptr, nullptr), 0);
  // -1 is also what Decode gives with no file open, as distinct from its 0 while the song goes on
  // and 1 at the end.
  EXPECT_EQ(slots().DecodeStream(nullptr, nullptr, nullptr, nullptr), -1);
  slots().CloseStream();
}

// A whole song through the slots, as the player plays it.
TEST_F(PluginTest, PlaysAFileFromStartToEnd) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::It);
  recipe.title = "Intro";
  // Each order lasts one second: two make the 2000 ms expected below and leave a second to play
  // after the seek to 1000.
  recipe.orders = 2;
  const std::string path = ScratchDir() + "/song.it";
  ASSERT_TRUE(WriteModuleFile(path, recipe));

  FileInfo info;
  ASSERT_EQ(slots().OpenFile(U16(path).c_str(), &info), 1);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.sampleRate, 44100);
  EXPECT_EQ(info.bits, 16);
  EXPECT_EQ(info.bitrateKbps, 1);
  EXPECT_EQ(info.durationMs, 2000);
  TagRecord tag;
  ASSERT_EQ(slots().GetTag(&tag), 1);
  EXPECT_EQ(U8(tag.text[0]), "Intro");
  ASSERT_EQ(slots().GetFileTag(U16(path).c_str(), &tag), 1);
  EXPECT_EQ(U8(tag.text[0]), "Intro");

  ASSERT_EQ(slots().StartDecode(), 1);
  OracleStream reference;
  ASSERT_TRUE(reference.Open(path, OracleParams{}));
  PlayOutcome outcome;
  ASSERT_TRUE(PlaysLike(slots().Decode, 16, 2, reference, 4096, std::numeric_limits<long>::max(), &outcome));
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.frames, ExpectedFrames(recipe, 44100));

  // No StartDecode follows: after the end, Seek alone must make Decode deliver blocks again. The
  // reference takes its position in 65536ths of a second, so its 65536 is the 1000 ms sought here.
  EXPECT_EQ(slots().Seek(1000), 1000);
  OracleStream fromOneSecond;
  ASSERT_TRUE(fromOneSecond.Open(path, OracleParams{}, 65536));
  EXPECT_TRUE(PlaysLike(slots().Decode, 16, 2, fromOneSecond, 4096, std::numeric_limits<long>::max()));
  slots().StopDecode();
  slots().CloseFile();

  // The tag's text is only a buffer to point at. With the file closed, both calls must refuse with
  // -1.
  WaveBlock block{tag.text[0], 64, 0};
  EXPECT_EQ(slots().Decode(&block), -1);
  EXPECT_EQ(slots().Seek(0), -1);
}

// The corpus and every output setting through the slots.
class PluginCorpus : public ::testing::TestWithParam<std::tuple<OutputConfig, std::string>> {};

TEST_P(PluginCorpus, PlaysExactlyLikeDumb) {
  const OutputConfig& config = std::get<0>(GetParam());
  const std::string& path = std::get<1>(GetParam());
  std::string error;
  auto plugin = PluginHost::Load(host::DefaultPluginPath(), &error);
  ASSERT_NE(plugin, nullptr) << error;
  const PluginDescriptor& slots = plugin->slots();
  WriteStore(UsePrivateStore(), config.store);
  slots.Init();

  OracleStream reference;
  ASSERT_TRUE(reference.Open(path, config.expected));
  FileInfo info;
  ASSERT_EQ(slots.OpenFile(U16(path).c_str(), &info), 1);
  EXPECT_EQ(info.channels, config.expected.channels);
  EXPECT_EQ(info.sampleRate, config.expected.rate);
  EXPECT_EQ(info.bits, config.expected.bits);
  // The factor is 1000 / 65536, milliseconds per unit, and the cast drops the fraction: 98304
  // units give 1500, and 100 units give 1 from 1.52.
  EXPECT_EQ(info.durationMs, static_cast<std::int32_t>(reference.LengthUnits() * 0.0152587890625));
  ASSERT_EQ(slots.StartDecode(), 1);
  // The limit in frames, seconds times rate, keeps long songs short and gives looped settings a
  // place to stop.
  EXPECT_TRUE(PlaysLike(slots.Decode, info.bits, info.channels, reference, config.blockBytes,
                        config.seconds * config.expected.rate));
  slots.StopDecode();
  slots.CloseFile();
  slots.Quit();
}

INSTANTIATE_TEST_SUITE_P(Corpus, PluginCorpus,
                         ::testing::Combine(::testing::ValuesIn(kOutputConfigs),
                                            ::testing::ValuesIn(CorpusModules())),
                         ConfigModuleName);
// When the corpus is absent and the parameter list empty, GoogleTest would report the suite as a
// failure; this lets it have no cases.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PluginCorpus);

// Each corpus module with its end missing, as a download that broke off leaves it: its
// last byte, and its last 1 %, cut off. Through the slots, each opens and plays at least
// half of what the complete file plays (in the test runs all of it). DUMB refused nearly
// all of them: the end of a module is its last sample's data.
class PluginCorpusCutShort : public PluginTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // The frames that the file plays to its end, or -1 when it doesn't open; at most limit.
  long FramesPlayed(const std::string& path, long limit) {
    FileInfo info;
    if (slots().OpenFile(U16(path).c_str(), &info) != 1) return -1;
    EXPECT_EQ(slots().StartDecode(), 1);
    std::vector<unsigned char> buffer(8192);
    long frames = 0;
    for (;;) {
      WaveBlock block{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
      const int result = slots().Decode(&block);
      frames += static_cast<long>(block.recorded);  // 8-bit mono: a byte a frame
      if (result != 0 || frames >= limit) {
        // Reaching the limit with the result still 0 fails here too, so a song that runs on past
        // its limit is caught, as is a -1.
        EXPECT_EQ(result, 1) << path << " ends";
        break;
      }
    }
    slots().StopDecode();
    slots().CloseFile();
    return frames;
  }
};

TEST_P(PluginCorpusCutShort, PlaysAtLeastHalfOfTheCompleteSong) {
  // Small frames, so that the longest songs take no time.
  WriteStore(store_, "SampleRate=8000\nMono=1\n8Bit=1\nResamplingQuality=0\n");
  // The restart makes the plug-in begin again with the settings just written.
  slots().Quit();
  slots().Init();
  const std::string& path = GetParam();
  const std::string whole = ReadFile(path);
  // More than 100 bytes make the 1 % cut at least one byte: 101 / 100 is 1, and 250000 / 100 is
  // 2500.
  ASSERT_GT(whole.size(), 100u);
  const long complete = FramesPlayed(path, std::numeric_limits<long>::max());
  // With 0 frames here, a copy that plays nothing would meet the half asked for below.
  ASSERT_GT(complete, 0);
  const std::string name = std::filesystem::path(path).filename().string();
  for (const std::size_t cut : {std::size_t{1}, whole.size() / 100}) {
    SCOPED_TRACE(::testing::Message() << name << " without its last " << cut << " bytes");
    // The prefix goes in front so that the copy keeps the module's extension.
    const std::string copy = ScratchDir() + "/cut-" + name;
    WriteFile(copy, whole.substr(0, whole.size() - cut));
    // Twice the complete length: for a song of 80000 frames, a copy still playing at 160000 fails
    // as endless. A copy that doesn't open gives -1, which is below half of any positive count.
    const long played = FramesPlayed(copy, 2 * complete);
    EXPECT_GE(played, complete / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PluginCorpusCutShort, ::testing::ValuesIn(CorpusModules()),
                         [](const auto& info) { return ModuleTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PluginCorpusCutShort);

}  // namespace
}  // namespace trelkin
