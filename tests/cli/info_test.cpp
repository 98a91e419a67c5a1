// info: each file opened through the plug-in, its stream and title shown as text or
// as JSON lines.

#include <sys/stat.h>

#include <string>

#include "cli_support.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

struct FormatCase {
  ModuleFormat format;
  const char* title;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.title; }

class InfoOnEachFormat : public CliTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(InfoOnEachFormat, TextShowsTheStreamDurationAndTitle) {
  const std::string song = WriteSecondLong(GetParam().format, GetParam().title);
  const Outcome outcome = Run({"info", song});
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, song +
                             "\n"
                             "  decodes to:  2 channels, 44100 Hz, 16-bit\n"
                             "  duration:    1000 ms (0:01)\n"
                             "  title:       " +
                             GetParam().title + "\n");
}

TEST_P(InfoOnEachFormat, JsonIsOneObjectPerFile) {
  const std::string song = WriteSecondLong(GetParam().format, GetParam().title);
  const Outcome outcome = Run({"info", "--json", song, song});
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.err, "");
  const std::string line = "{\"path\":\"" + song +
                           "\",\"ok\":true,\"output\":{\"channels\":2,\"rate\":44100,\"bits\":16},\"duration_ms\":1000,"
                           "\"duration_lower_bound\":false,\"title\":\"" +
                           GetParam().title + "\"}\n";
  EXPECT_EQ(outcome.out, line + line);
}

// A module without a title: "(none)" in info and in tag, never a blank; JSON keeps the
// empty string the plug-in gave.
TEST_F(CliTest, AnUntitledModuleShowsNone) {
  const std::string song = WriteSecondLong(ModuleFormat::Xm, "", "untitled.xm");
  const Outcome info = Run({"info", song});
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\n  title:       (none)\n"), std::string::npos) << info.out;
  const Outcome tag = Run({"tag", song});
  EXPECT_EQ(tag.code, 0) << tag.err;
  EXPECT_EQ(tag.out, song + ": (none)\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, InfoOnEachFormat,
                         ::testing::Values(FormatCase{ModuleFormat::Mod, "Trelkin MOD"},
                                           FormatCase{ModuleFormat::S3m, "Trelkin S3M"},
                                           FormatCase{ModuleFormat::Xm, "Trelkin XM"},
                                           FormatCase{ModuleFormat::It, "Trelkin IT"}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::string(Extension(info.param.format) + 1);
                         });

using Info = CliTest;

// The title passes from UTF-16 back to UTF-8 and into a JSON string: quotes and
// backslashes escaped, other characters kept. A refused file gets its own line and
// turns the exit code to 1, without stopping the files after it.
TEST_F(Info, JsonEscapesTitlesAndReportsRefusedFilesInLine) {
  const std::string song = WriteSecondLong(ModuleFormat::It, "\xC3\x9C say \"hi\" \\o/");
  const std::string missing = Path("missing.it");
  const Outcome outcome = Run({"info", "--json", missing, song});
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.out,
            "{\"path\":\"" + missing + "\",\"ok\":false,\"error\":\"cannot open: No such file or directory\"}\n" +
                "{\"path\":\"" + song +
                "\",\"ok\":true,\"output\":{\"channels\":2,\"rate\":44100,\"bits\":16},\"duration_ms\":1000,"
                "\"duration_lower_bound\":false,\"title\":\"\xC3\x9C say \\\"hi\\\" \\\\o/\"}\n");
  EXPECT_EQ(outcome.err, "trelkin-host: " + missing + ": cannot open: No such file or directory\n");
}

// The stream description is the plug-in's, made from the stored settings.
TEST_F(Info, ReportsTheFormatTheStoredSettingsAskFor) {
  WriteStore(store(), "Mono=1\n8Bit=1\nSampleRate=22050\n");
  const std::string song = WriteSecondLong(ModuleFormat::Xm, "Small");
  const Outcome outcome = Run({"info", "--json", song});
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.out, "{\"path\":\"" + song +
                             "\",\"ok\":true,\"output\":{\"channels\":1,\"rate\":22050,\"bits\":8},"
                             "\"duration_ms\":1000,\"duration_lower_bound\":false,\"title\":\"Small\"}\n");
}

// Titles come from files that anyone may have made: on a terminal their control
// characters are shown escaped rather than obeyed (this one would turn it red).
TEST_F(Info, OnATerminalControlCharactersInTitlesAreShownEscaped) {
  const std::string song = WriteSecondLong(ModuleFormat::It, "Red\x1b[31mAlert\x7f");
  const Outcome info = Run({"info", song}, Stdout::Terminal);
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("  title:       Red\\x1b[31mAlert\\x7f\n"), std::string::npos) << info.out;
  const Outcome tag = Run({"tag", song}, Stdout::Terminal);
  EXPECT_EQ(tag.out, song + ": Red\\x1b[31mAlert\\x7f\n");
  for (const Outcome* o : {&info, &tag}) EXPECT_EQ(o->out.find('\x1b'), std::string::npos) << o->out;
  // Not on a terminal the title is the module's own, for programs to read.
  EXPECT_EQ(Run({"tag", song}).out, song + ": Red\x1b[31mAlert\x7f\n");
}

// A line break in a file name or a title would split an entry of the plain listings in
// two: it is shown as \n, and each entry stays one line. JSON escapes it anyway.
TEST_F(Info, LineBreaksInNamesAndTitlesDontSplitLines) {
  const std::string song = WriteSecondLong(ModuleFormat::Xm, "two\nlines", "new\nline.xm");
  const std::string shown = Path("new\\nline.xm");
  const Outcome info = Run({"info", song});
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(info.out.substr(0, info.out.find('\n') + 1), shown + "\n");
  EXPECT_NE(info.out.find("  title:       two\\nlines\n"), std::string::npos) << info.out;
  EXPECT_EQ(Run({"tag", song}).out, shown + ": two\\nlines\n");
  EXPECT_EQ(Run({"check", song}).out, shown + ": yes\n");
  EXPECT_NE(Run({"info", "--json", song}).out.find("\"title\":\"two\\nlines\""), std::string::npos);
}

// A non-ASCII path reaches the plug-in as UTF-16 and opens: two- and three-byte
// characters, and one beyond the BMP that takes a surrogate pair.
TEST_F(Info, OpensANonAsciiPath) {
  const std::string song =
      WriteSecondLong(ModuleFormat::S3m, "Unicode", "\xC3\xBC\xC3\xB1\xC3\xAF \xE2\x82\xAC \xF0\x9F\x8E\xB5.s3m");
  const Outcome outcome = Run({"info", "--json", song});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("\"path\":\"" + song + "\",\"ok\":true"), std::string::npos) << outcome.out;
}

struct LengthCase {
  const char* name;
  int speed;
  int tempo;
  int rows;
  int orders;
  const char* text;  // the duration line
  const char* json;  // from "duration_ms" on
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class InfoLength : public CliTest, public ::testing::WithParamInterface<LengthCase> {};

// Past an hour a length is h:mm:ss; past the 3 hours that the plug-in's run-through
// measures it is 3:00:00 or more, a lower bound, which JSON says in a field of its own.
TEST_P(InfoLength, IsShownInHoursAndAsALowerBound) {
  const LengthCase& c = GetParam();
  ModuleRecipe recipe;
  recipe.title = "Long";
  recipe.speed = c.speed;
  recipe.tempo = c.tempo;
  recipe.rows = c.rows;
  recipe.orders = c.orders;
  const std::string song = Path("long.it");
  ASSERT_TRUE(WriteModuleFile(song, recipe));
  const Outcome text = Run({"info", song});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find(std::string("\n  duration:    ") + c.text + "\n"), std::string::npos) << text.out;
  const Outcome json = Run({"info", "--json", song});
  EXPECT_NE(json.out.find(std::string("\"duration_ms\":") + c.json + ",\"title\":\"Long\"}"), std::string::npos)
      << json.out;
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, InfoLength,
    ::testing::Values(
        // 160 rows of 2.5 s at speed 160, tempo 160: 6 min 40 s.
        LengthCase{"Minutes", 160, 160, 160, 1, "400000 ms (6:40)", "400000,\"duration_lower_bound\":false"},
        // 200 rows of 19.921875 s at speed 255, tempo 32 (exact ticks): 1:06:24.
        LengthCase{"AnHourAndMore", 255, 32, 200, 1, "3984375 ms (1:06:24)", "3984375,\"duration_lower_bound\":false"},
        // 3 h 19 min: the run-through stops at 3 hours.
        LengthCase{"PastThreeHours", 255, 32, 200, 3,
                   "3:00:00 or more (10800000 ms: the plug-in measures songs up to 3 hours)",
                   "10800000,\"duration_lower_bound\":true"}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

struct ReachedCase {
  const char* name;
  const char* command;  // info, tag or render
};
void PrintTo(const ReachedCase& c, std::ostream* os) { *os << c.name; }

class PathThePluginCantTake : public CliTest, public ::testing::WithParamInterface<ReachedCase> {};

// Paths the plug-in can't take as they are still reach the module: one longer than its
// 259 bytes, and one that isn't UTF-8, through a short path naming the file opened here;
// and standard input, "-", through a private copy that nothing is left of afterwards.
TEST_P(PathThePluginCantTake, ReachesTheModule) {
  const std::string song = WriteSecondLong(ModuleFormat::Xm, "Reached");
  std::string longPath = Path(std::string(150, 'd'));
  ASSERT_EQ(mkdir(longPath.c_str(), 0755), 0);
  longPath += "/" + std::string(299 - longPath.size() - 3, 'n') + ".xm";
  WriteBytes(longPath, ReadFile(song));
  const std::string notUtf8 = Path("bad\xFF\xFEname.xm");
  WriteBytes(notUtf8, ReadFile(song));
  const std::string tmp = Path("tmp");
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  const std::string command = GetParam().command;
  const std::vector<std::string> tail = command == "render" ? std::vector<std::string>{"-o", "-"}
                                                            : std::vector<std::string>{};
  const std::string rendered = Run({"render", song}).out;
  for (const std::string& path : {longPath, notUtf8, std::string("-")}) {
    SCOPED_TRACE(path.size());
    std::vector<std::string> args = {command, path};
    args.insert(args.end(), tail.begin(), tail.end());
    const Outcome outcome = path == "-" ? RunVia({"/bin/sh", "-c", "exec \"$0\" \"$@\" < " + song}, args,
                                                 Stdout::Pipe, {"TMPDIR=" + tmp})
                                        : Run(args);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    if (command == "info") {
      EXPECT_NE(outcome.out.find("  title:       Reached\n"), std::string::npos) << outcome.out;
    } else if (command == "tag") {
      EXPECT_NE(outcome.out.find(": Reached\n"), std::string::npos) << outcome.out;
    } else {
      EXPECT_TRUE(outcome.out == rendered);
    }
  }
  EXPECT_EQ(ListDir(tmp), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Commands, PathThePluginCantTake,
                         ::testing::Values(ReachedCase{"Info", "info"}, ReachedCase{"Tag", "tag"},
                                           ReachedCase{"Render", "render"}),
                         [](const ::testing::TestParamInfo<ReachedCase>& info) { return std::string(info.param.name); });

// check judges a name by its extension alone: one that isn't UTF-8 is judged by it too.
TEST_F(CliTest, CheckJudgesANameThatIsntUtf8ByItsExtension) {
  const Outcome outcome = Run({"check", "lone\xED\xA0\x80surrogate.it", "bad\xFFname.txt"});
  EXPECT_EQ(outcome.code, 1) << outcome.err;
  EXPECT_EQ(outcome.out, "lone\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDsurrogate.it: yes\nbad\xEF\xBF\xBDname.txt: no\n");
}

}  // namespace
}  // namespace trelkin::testing
