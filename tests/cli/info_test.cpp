// info: each file opened through the plug-in, its stream and title shown as text or
// as JSON lines.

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
                             "  channels:    2\n"
                             "  sample rate: 44100 Hz\n"
                             "  bits:        16\n"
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
                           "\",\"ok\":true,\"channels\":2,\"rate\":44100,\"bits\":16,\"duration_ms\":1000,"
                           "\"title\":\"" +
                           GetParam().title + "\"}\n";
  EXPECT_EQ(outcome.out, line + line);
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
                "\",\"ok\":true,\"channels\":2,\"rate\":44100,\"bits\":16,\"duration_ms\":1000,"
                "\"title\":\"\xC3\x9C say \\\"hi\\\" \\\\o/\"}\n");
  EXPECT_EQ(outcome.err, "trelkin-host: " + missing + ": cannot open: No such file or directory\n");
}

// The stream description is the plug-in's, made from the stored settings.
TEST_F(Info, ReportsTheFormatTheStoredSettingsAskFor) {
  WriteStore(store(), "Mono=1\n8Bit=1\nSampleRate=22050\n");
  const std::string song = WriteSecondLong(ModuleFormat::Xm, "Small");
  const Outcome outcome = Run({"info", "--json", song});
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.out, "{\"path\":\"" + song +
                             "\",\"ok\":true,\"channels\":1,\"rate\":22050,\"bits\":8,\"duration_ms\":1000,"
                             "\"title\":\"Small\"}\n");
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

}  // namespace
}  // namespace trelkin::testing
