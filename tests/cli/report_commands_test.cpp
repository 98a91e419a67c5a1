// The commands that look without decoding, but for info (info_test.cpp): tag, check,
// about and options; and what becomes of their results when standard output can't take
// them.

#include <string>
#include <vector>

#include <sys/stat.h>

#include <cstdlib>
#include <ostream>

#include "cli_support.h"
#include "settings.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

using Tag = CliTest;

// Each title on a line of its own; a file without one is reported and turns the exit
// code to 1, without stopping the files after it.
TEST_F(Tag, PrintsEachTitleAndFailsForAFileWithout) {
  const std::string mod = WriteSecondLong(ModuleFormat::Mod, "Tag MOD");
  const std::string s3m = WriteSecondLong(ModuleFormat::S3m, "Tag S3M");
  const std::string xm = WriteSecondLong(ModuleFormat::Xm, "Tag XM");
  const std::string it = WriteSecondLong(ModuleFormat::It, "Tag IT");
  const std::string expected = mod + ": Tag MOD\n" + s3m + ": Tag S3M\n" + xm + ": Tag XM\n" + it + ": Tag IT\n";

  const Outcome all = Run({"tag", mod, s3m, xm, it});
  EXPECT_EQ(all.code, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.out, expected);

  const std::string missing = Path("missing.xm");
  const Outcome some = Run({"tag", mod, missing, s3m, xm, it});
  EXPECT_TRUE(some.exited);
  EXPECT_EQ(some.code, 1);
  EXPECT_EQ(some.out, expected);
  EXPECT_EQ(some.err, "trelkin-host: " + missing + ": cannot open: No such file or directory\n");
  // A file that opens but yields no title may be a module without one.
  WriteBytes(Path("junk.xm"), "no module at all");
  ExpectOneLineFailure(Run({"tag", Path("junk.xm")}), 1,
                       "junk.xm: no title (not a module the plug-in can play, or it has none)");
}

struct CheckCase {
  const char* name;
  std::vector<std::string> paths;
  std::string out;
  int code;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class Check : public CliTest, public ::testing::WithParamInterface<CheckCase> {};

// The extension alone decides, in any case, and the files need not exist; the exit code
// says whether every path was claimed.
TEST_P(Check, AnswersYesOrNoPerPath) {
  std::vector<std::string> args = {"check"};
  args.insert(args.end(), GetParam().paths.begin(), GetParam().paths.end());
  const Outcome outcome = Run(args);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, GetParam().code);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Check,
    ::testing::Values(CheckCase{"AllClaimed",
                                {"a.mod", "B.XM", "dir.x/c.S3m", "/no/such/d.it"},
                                "a.mod: yes\nB.XM: yes\ndir.x/c.S3m: yes\n/no/such/d.it: yes\n",
                                0},
                      CheckCase{"SomeNot",
                                {"song.it", "song.wav", "it", "song.it.txt", "song.mod"},
                                "song.it: yes\nsong.wav: no\nit: no\nsong.it.txt: no\nsong.mod: yes\n",
                                1}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

using About = CliTest;

TEST_F(About, ShowsNameCapabilitiesAndFileTypes) {
  const Outcome outcome = Run({"about"});
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            "name:         DUMB Module Decoder\n"
            "capabilities: file decoding, seeking, title tags (0x19)\n"
            "file types:   4\n"
            "  mod   ProTracker Module (*.MOD)\n"
            "  it    Impulse Tracker Module (*.IT)\n"
            "  s3m   ScreamTracker III Module (*.S3M)\n"
            "  xm    FastTracker II Module (*.XM)\n");
}

using Options = CliTest;

// The tests run the host without a terminal, where the form can't be shown: nothing is
// saved, and the exit code says so.
TEST_F(Options, WithoutATerminalSavesNothingAndFails) {
  ExpectOneLineFailure(Run({"options"}), 1, "settings not saved: the form could not be shown on the terminal");
  EXPECT_FALSE(Exists(store()));
}

// What is typed at the form: Enter for every field but the volume, set to 30, then the
// button.
std::string FormAnswers(const std::string& button) {
  std::string keys;
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) keys += i == RowOf(&Settings::volume) ? "30\n" : "\n";
  return keys + button + "\n";
}

// Cancel is the user's choice, not a failure: nothing is saved, and the run says so.
TEST_F(Options, CancelSavesNothingAndSucceeds) {
  TypeKeys(FormAnswers("cancel"));
  const Outcome outcome = Run({"options"}, Stdout::FormConsole);
  EXPECT_EQ(outcome.code, 0) << outcome.out;
  EXPECT_NE(outcome.out.find("settings not saved: cancelled\n"), std::string::npos) << outcome.out;
  EXPECT_FALSE(Exists(store()));
}

struct StoreCase {
  const char* name;
  const char* variable;  // the one that names the store: TRELKIN_CONFIG or XDG_CONFIG_HOME
  const char* value;     // in the scratch folder
  const char* file;      // where the store then is, in the scratch folder
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class OptionsOk : public CliTest, public ::testing::WithParamInterface<StoreCase> {};

// OK says where the settings went, and they are there: the store the plug-in reads,
// whichever variable names it.
TEST_P(OptionsOk, SaysWhereTheSettingsWent) {
  const StoreCase& c = GetParam();
  unsetenv("TRELKIN_CONFIG");
  setenv(c.variable, Path(c.value).c_str(), 1);
  TypeKeys(FormAnswers("ok"));
  const Outcome outcome = Run({"options"}, Stdout::FormConsole);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(outcome.code, 0) << outcome.out;
  const std::string file = Path(c.file);
  EXPECT_NE(outcome.out.find("settings saved to " + file + "\n"), std::string::npos) << outcome.out;
  EXPECT_NE(ReadFile(file).find("Volume=30\n"), std::string::npos) << ReadFile(file);
}

INSTANTIATE_TEST_SUITE_P(Stores, OptionsOk,
                         ::testing::Values(StoreCase{"Named", "TRELKIN_CONFIG", "mine", "mine"},
                                           StoreCase{"InTheConfigFolder", "XDG_CONFIG_HOME", "config",
                                                     "config/trelkin/settings"}),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// Ctrl+C (here SIGTERM) ends the form as it ends any program, and takes the run's own
// store with it.
TEST_F(Options, AnInterruptLeavesNoStoreBehind) {
  const std::string tmp = Path("tmp");
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  // Once the run's store is there, the form is about to ask, and waits for keys that
  // never come.
  const Outcome outcome =
      RunVia({"/bin/sh", "-c",
              "(while ! ls \"$TMPDIR\"/trelkin-host-settings.* >/dev/null 2>&1; do sleep 0.05; done; sleep 0.2; "
              "kill -TERM $$) & exec \"$0\" \"$@\""},
             {"options"}, Stdout::FormConsole, {"TMPDIR=" + tmp});
  EXPECT_FALSE(outcome.exited) << outcome.out;
  EXPECT_EQ(ListDir(tmp), std::vector<std::string>{});
  EXPECT_FALSE(Exists(store()));
}

// An OK whose save fails is a failure, said as such, and the store is left as it was.
TEST_F(Options, OkWithAStoreThatCantBeWrittenFails) {
  WriteBytes(Path("plain"), "");
  const std::string unwritable = Path("plain") + "/settings";
  setenv("TRELKIN_CONFIG", unwritable.c_str(), 1);
  TypeKeys(FormAnswers("ok"));
  const Outcome outcome = Run({"options"}, Stdout::FormConsole);
  EXPECT_EQ(outcome.code, 1) << outcome.out;
  EXPECT_NE(outcome.out.find("trelkin-host: settings not saved: cannot write " + unwritable + "\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.out.find("settings saved"), std::string::npos) << outcome.out;
}

struct LostOutputCase {
  const char* name;
  std::vector<std::string> args;  // {song}: a good module
  Stdout stdoutKind;
};
void PrintTo(const LostOutputCase& c, std::ostream* os) { *os << c.name; }

class LostOutput : public CliTest, public ::testing::WithParamInterface<LostOutputCase> {};

// What can't be printed is a failure, not a success: a full device, or a standard
// output that was closed.
TEST_P(LostOutput, IsAFailure) {
  const std::string song = WriteSecondLong(ModuleFormat::Mod, "Lost");
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) args.push_back(arg == "{song}" ? song : arg);
  const Outcome outcome = Run(args, GetParam().stdoutKind);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("trelkin-host: cannot write standard output: "), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LostOutput,
    ::testing::Values(LostOutputCase{"InfoFull", {"info", "{song}"}, Stdout::DevFull},
                      LostOutputCase{"InfoJsonFull", {"info", "--json", "{song}"}, Stdout::DevFull},
                      LostOutputCase{"AboutFull", {"about"}, Stdout::DevFull},
                      LostOutputCase{"CheckFull", {"check", "a.mod"}, Stdout::DevFull},
                      LostOutputCase{"TagFull", {"tag", "{song}"}, Stdout::DevFull},
                      LostOutputCase{"InfoClosed", {"info", "{song}"}, Stdout::Closed},
                      LostOutputCase{"AboutClosed", {"about"}, Stdout::Closed},
                      LostOutputCase{"TagClosed", {"tag", "{song}"}, Stdout::Closed}),
    [](const ::testing::TestParamInfo<LostOutputCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelkin::testing
