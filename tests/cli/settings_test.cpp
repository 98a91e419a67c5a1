// Settings for one run, given on the command line: the plug-in works with them, and the
// stored settings are never changed.

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "cli_support.h"
#include "settings.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

class RunSettings : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    song_ = WriteSecondLong(ModuleFormat::Xm, "Settings");
    tmp_ = Path("tmp");
    ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0);
  }
  // Run with the host's temporary files in a folder of the test's own, to see that the
  // run's store goes with it.
  Outcome RunHere(const std::vector<std::string>& args, Stdout kind = Stdout::Pipe) {
    return Run(args, kind, {"TMPDIR=" + tmp_});
  }

  std::string song_;
  std::string tmp_;
};

// The stream the plug-in describes follows the settings given, and the store, existing
// or not, is left exactly as it was; no run leaves its own store behind.
TEST_F(RunSettings, ReachThePluginAndLeaveTheStoreAlone) {
  const std::string expected = "{\"path\":\"" + song_ +
                               "\",\"ok\":true,\"output\":{\"channels\":1,\"rate\":22050,\"bits\":8},"
                               "\"duration_ms\":1000,\"duration_lower_bound\":false,\"title\":\"Settings\"}\n";
  const Outcome withoutStore = RunHere({"info", "--json", song_, "--mono", "--8bit", "--rate", "22050"});
  EXPECT_EQ(withoutStore.code, 0) << withoutStore.err;
  EXPECT_EQ(withoutStore.out, expected);
  EXPECT_FALSE(Exists(store()));

  const std::string stored = "Mono=0\n8Bit=1\nSampleRate=48000\nVolume=5\n";
  WriteStore(store(), stored);
  const Outcome overStore = RunHere({"info", "--json", "--mono", "--rate", "22050", song_});
  EXPECT_EQ(overStore.out, expected);  // 8-bit from the store
  const Outcome undone = RunHere({"info", "--json", "--stereo", "--16bit", song_});
  EXPECT_NE(undone.out.find("\"channels\":2,\"rate\":48000,\"bits\":16}"), std::string::npos) << undone.out;
  EXPECT_EQ(ReadFile(store()), stored);
  EXPECT_EQ(ListDir(tmp_), std::vector<std::string>{});
}

// render takes them too: the bytes are those the same settings give from the store.
TEST_F(RunSettings, RenderAsIfStored) {
  const Outcome given = RunHere({"render", song_, "--volume", "50", "--quality", "LINEAR", "--max-voices", "4",
                                 "--rate", "8000", "--no-runthrough"});
  ASSERT_EQ(given.code, 0) << given.err;
  WriteStore(store(), "Volume=50\nResamplingQuality=1\nItMaxToMix=4\nSampleRate=8000\nInitialRunthrough=0\n");
  const Outcome stored = Run({"render", song_});
  EXPECT_TRUE(given.out == stored.out) << given.out.size() << " bytes against " << stored.out.size();
  EXPECT_LE(std::abs(static_cast<long>(given.out.size() / 4) - 8000), 1) << given.out.size();  // DUMB's rounding
  EXPECT_EQ(ListDir(tmp_), std::vector<std::string>{});
}

// Every row of the settings table has its option for one run, which plays as the same
// value stored would: a row can't be in the table and missing here.
TEST_F(RunSettings, EveryStoredSettingHasItsOption) {
  const Outcome help = Run({"render", "--help"});
  for (const SettingInfo& row : kSettingTable) {
    SCOPED_TRACE(row.name);
    const std::string flag = row.hostFlag;
    const std::string on = flag.substr(0, flag.find(','));
    EXPECT_NE(help.out.find(on), std::string::npos);
    EXPECT_NE(help.out.find(row.hostHelp), std::string::npos);

    const std::int32_t other = row.defaultValue == row.min ? row.max : row.min;
    std::vector<std::string> args = {"render", song_, "--limit", "0.5s"};
    if (!row.hostValue) {
      const std::string off = flag.substr(flag.find(",!") + 2);
      EXPECT_NE(help.out.find("  " + off + " "), std::string::npos) << off;
      args.push_back(other ? on : off);
    } else {
      args.push_back(on);
      args.push_back(row.choices ? row.choices[other - row.min] : std::to_string(other));
    }
    const Outcome given = RunHere(args);
    ASSERT_EQ(given.code, 0) << given.err;
    WriteStore(store(), std::string(row.name) + "=" + std::to_string(other) + "\n");
    const Outcome stored = Run({"render", song_, "--limit", "0.5s"});
    WriteStore(store(), "");
    EXPECT_TRUE(given.out == stored.out) << given.out.size() << " bytes against " << stored.out.size();
  }
}

// --fade takes a time in each form that --limit does, and plays as the same ms stored.
TEST_F(RunSettings, FadeTakesTheFormsOfATime) {
  WriteStore(store(), "FadeOut=1500\n");
  const Outcome stored = Run({"render", song_});
  WriteStore(store(), "");
  for (const char* time : {"1500", "1.5s", "0:01.5", "1500ms"}) {
    SCOPED_TRACE(time);
    const Outcome given = RunHere({"render", song_, "--fade", time});
    ASSERT_EQ(given.code, 0) << given.err;
    EXPECT_TRUE(given.out == stored.out) << given.out.size() << " bytes against " << stored.out.size();
  }
}

// --loop makes the song endless, so a file needs --limit-ms; --no-loop ends a song
// that the store would loop.
TEST_F(RunSettings, LoopAndNoLoop) {
  ExpectOneLineFailure(RunHere({"render", song_, "-o", Path("out.wav"), "--loop"}), 2, "--limit-ms");
  EXPECT_FALSE(Exists(Path("out.wav")));
  const Outcome limited = RunHere({"render", song_, "--loop", "--limit", "2.5s"});
  EXPECT_EQ(limited.out.size(), 110250u * 4);
  WriteStore(store(), "LoopedPlayback=1\n");
  const Outcome unlooped = RunHere({"render", song_, "-o", Path("out.wav"), "--no-loop"});
  EXPECT_EQ(unlooped.code, 0) << unlooped.err;
  EXPECT_EQ(ReadFile(store()), "LoopedPlayback=1\n");
  EXPECT_EQ(ListDir(tmp_), std::vector<std::string>{});
}

struct BadSettingCase {
  const char* name;
  std::vector<std::string> args;
  const char* fragment;
};
void PrintTo(const BadSettingCase& c, std::ostream* os) { *os << c.name; }

class BadSetting : public RunSettings, public ::testing::WithParamInterface<BadSettingCase> {};

// Outside the ranges the options form keeps: a wrong command line.
TEST_P(BadSetting, IsAUsageError) {
  std::vector<std::string> args = {"info", song_};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  ExpectOneLineFailure(RunHere(args), 2, GetParam().fragment);
  EXPECT_EQ(ListDir(tmp_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadSetting,
    ::testing::Values(BadSettingCase{"RateTooLow", {"--rate", "7999"}, "--rate"},
                      BadSettingCase{"RateTooHigh", {"--rate", "48001"}, "--rate"},
                      BadSettingCase{"VolumeTooHigh", {"--volume", "101"}, "--volume"},
                      BadSettingCase{"NoVoices", {"--max-voices", "0"}, "--max-voices"},
                      BadSettingCase{"UnknownQuality", {"--quality", "sinc"}, "--quality"},
                      BadSettingCase{"SeparationTooWide", {"--separation", "201"}, "--separation"},
                      BadSettingCase{"NoPlays", {"--play-count", "0"}, "--play-count"},
                      BadSettingCase{"FadeNotATime", {"--fade", "soon"}, "--fade"},
                      BadSettingCase{"FadeTooLong", {"--fade", "1:00.001"}, "--fade"}),
    [](const ::testing::TestParamInfo<BadSettingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelkin::testing
