// Bad input of every kind: a one-line message on stderr, nothing on stdout, and a
// non-zero exit code (1 when the plug-in or the system couldn't do it, 2 for a wrong
// command line), never a signal.

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "cli_support.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

// Each bad command line is one row of a table, and a single parameterized test runs the host on
// it, then checks how it ended, its exit code and what it wrote on stderr. Rows name scratch files
// by placeholders, because their paths are known only once a test is running; the test body makes
// the files and puts the real paths in before it starts the host. A second test is about wording:
// it provokes refusals, a FLAC failure and a help text, and searches them for pieces of the
// libraries' own text.
struct BadCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique in the table and
  // made of letters and digits.
  const char* name;
  // {song} is a good module, {junk} a file no loader takes, {text} a text file, {dir}
  // a folder ({folder} without the final slash), {missing} a path that doesn't exist,
  // {fifo} a FIFO named like a module (which nothing ever writes to); all in the scratch
  // folder. Standard input is /dev/null.
  std::vector<std::string> args;
  // Which of the two codes applies depends on who refuses, not on the option: -o out.mp3 expects 2
  // because the name itself is wrong, while -o /nonexistent/dir/out.wav expects 1 because only the
  // system can turn it down.
  int code;
  // Matched as raw bytes anywhere in stderr, so it may be a whole message or just an option's
  // name. For a path that isn't UTF-8 it holds EF BF BD, the replacement character, once for each
  // bad byte.
  const char* fragment;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in BadCase's namespace;
// without it a failure would print the struct as a dump of bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public CliTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, FailsWithOneLineAndAnExitCode) {
  // A module that plays, so that in the rows about options the option is the one thing wrong.
  const std::string song = WriteSecondLong(ModuleFormat::Xm, "Good");
  // The file exists and has a module's extension, so its refusal has to come from its contents.
  WriteBytes(Path("junk.it"), std::string(4096, '\x5A'));
  WriteBytes(Path("notes.txt"), "not a shared library\n");
  // Opening a FIFO to read normally blocks until a writer opens it, so a host that just opened the
  // path would hang. If it couldn't be made, the FIFO rows would fail as missing files instead,
  // hence the assert.
  ASSERT_EQ(mkfifo(Path("fifo.xm").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> fills = {{"{song}", song},
                                                                  {"{junk}", Path("junk.it")},
                                                                  {"{text}", Path("notes.txt")},
                                                                  {"{dir}", Path("")},
                                                                  {"{folder}", Path("").substr(0, Path("").size() - 1)},
                                                                  {"{missing}", Path("missing.it")},
                                                                  {"{fifo}", Path("fifo.xm")}};
  std::vector<std::string> args;
  for (std::string arg : GetParam().args) {
    for (const auto& [token, value] : fills) {
      // Only an argument that is a placeholder as a whole is replaced: "{song}" becomes the path,
      // while "--plugin={song}" would reach the host as it stands.
      if (arg == token) arg = value;
    }
    args.push_back(arg);
  }
  // Waited on with patience, so that a host that hangs on the FIFO fails the test.
  const Started host = Start(args);
  const Outcome outcome = Wait(host, 30000);
  EXPECT_TRUE(outcome.exited) << outcome.err;
  EXPECT_EQ(outcome.code, GetParam().code) << outcome.err;
  // With 0 as its position, rfind can match only at the very start, so this is a "starts with"
  // test; a prefix further on doesn't count.
  EXPECT_EQ(outcome.err.rfind("trelkin-host: ", 0), 0u) << outcome.err;
  // A message without its line break counts 0 and one spread over two lines counts 2; both fail.
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_NE(outcome.err.find(GetParam().fragment), std::string::npos) << outcome.err;
}

// Several rows sit just outside a limit. A block of 3 is less than one 16-bit stereo frame of 4
// bytes; 16777217 is one more than 16 MiB, and 16385k, with k as 1024, is 16778240. 1.0005s is
// finer than a millisecond. A message may use another spelling than the one typed: --limit is
// reported as --limit-ms, and an empty -o as --output. /dev/null/dir/ can't be made even by root,
// as /dev/null is not a folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"MissingPlugin", {"--plugin", "/nonexistent/trelkin.so", "about"}, 1, "cannot load plug-in"},
        BadCase{"TextFileAsPlugin", {"--plugin", "{text}", "info", "{song}"}, 1, "cannot load plug-in"},
        BadCase{"ModuleAsPlugin", {"--plugin", "{song}", "render", "{song}"}, 1, "cannot load plug-in"},
        BadCase{"PluginAfterSubcommand", {"about", "--plugin", "/nonexistent/trelkin.so"}, 1, "cannot load plug-in"},
        BadCase{"InfoNoLoaderTakes", {"info", "{junk}"}, 1, "not a module the plug-in can play"},
        BadCase{"RenderNoLoaderTakes", {"render", "{junk}", "-o", "-"}, 1, "not a module the plug-in can play"},
        BadCase{"InfoMissingFile", {"info", "{missing}"}, 1, "cannot open: No such file or directory"},
        BadCase{"RenderMissingFile", {"render", "{missing}", "-o", "-"}, 1, "cannot open: No such file or directory"},
        BadCase{"InfoDirectory", {"info", "{dir}"}, 1, "it is a directory"},
        BadCase{"InfoFifo", {"info", "{fifo}"}, 1, "it is not a regular file"},
        BadCase{"TagFifo", {"tag", "{fifo}"}, 1, "it is not a regular file"},
        BadCase{"RenderFifo", {"render", "{fifo}", "-o", "-"}, 1, "it is not a regular file"},
        BadCase{"TagMissingFile", {"tag", "{missing}"}, 1, "missing.it: cannot open: No such file or directory"},
        BadCase{"SeekMinutesPastAnHour", {"render", "{song}", "--seek", "1:60:00"}, 2, "--seek: 1:60:00 is not a time"},
        BadCase{"SeekMinutesOfOneDigit", {"render", "{song}", "--seek", "1:5:00"}, 2, "--seek: 1:5:00 is not a time"},
        BadCase{"LimitUnknownUnit", {"render", "{song}", "--limit", "90d"}, 2, "--limit-ms: 90d is not a time"},
        BadCase{"SeekNotATime", {"render", "{song}", "--seek", "1e3"}, 2, "--seek: 1e3 is not a time"},
        BadCase{"SeekHalfATime", {"render", "{song}", "--seek", "1:3"}, 2, "--seek: 1:3 is not a time"},
        BadCase{"SeekSecondsPastAMinute", {"render", "{song}", "--seek", "1:60"}, 2, "--seek: 1:60 is not a time"},
        BadCase{"SeekTooPrecise", {"render", "{song}", "--seek", "1.0005s"}, 2, "--seek: 1.0005s is not a time"},
        BadCase{"LimitNotATime", {"render", "{song}", "--limit", "soon"}, 2, "--limit-ms: soon is not a time"},
        BadCase{"BlockNotASize", {"render", "{song}", "--block", "4m"}, 2, "--block: 4m is not a size"},
        BadCase{"BlockKiloTooLarge", {"render", "{song}", "--block", "16385k"}, 2, "--block: 16385k is out of range"},
        BadCase{"EmptyOutputName", {"render", "{song}", "-o", ""}, 2, "--output: the name is empty"},
        BadCase{"MisspeltOption", {"render", "{song}", "--limt-ms", "5"}, 2,
                "unknown option --limt-ms; did you mean --limit-ms?"},
        BadCase{"QuietAndVerbose", {"-q", "-v", "about"}, 2, "--quiet and --verbose"},
        BadCase{"OutputFolderNotMade", {"render", "{song}", "-o", "/dev/null/dir/"}, 1,
                "/dev/null/dir/: cannot make the folder to write the outputs to"},
        BadCase{"OutputAndOutputDir", {"render", "{song}", "-o", "out.wav", "--output-dir", "{dir}"}, 2,
                "-o and --output-dir: give one of them"},
        BadCase{"OutputGivenTwice", {"render", "{song}", "-o", "a.wav", "-o", "b.wav"}, 2,
                "--output is given more than once"},
        BadCase{"UnknownExtension", {"render", "{song}", "-o", "out.mp3"}, 2, "out.mp3: .mp3 is not a format"},
        BadCase{"OutputFolderMissing", {"render", "{song}", "-o", "/nonexistent/dir/out.wav"}, 1,
                "cannot write /nonexistent/dir/out.wav: No such file or directory"},
        BadCase{"MissingPathNotUtf8", {"info", "bad\xFF\xFEname.it"}, 1,
                "bad\xEF\xBF\xBD\xEF\xBF\xBDname.it: cannot open: No such file or directory"},
        BadCase{"RenderMissingPathNotUtf8", {"render", "\xC0\xAFoverlong.it", "-o", "-"}, 1,
                "cannot open: No such file or directory"},
        BadCase{"StandardInputNotAModule", {"info", "-"}, 1, "-: not a module the plug-in can play"},
        BadCase{"BlockZero", {"render", "{song}", "--block", "0"}, 2, "--block"},
        BadCase{"BlockBelowAFrame", {"render", "{song}", "--block", "3"}, 2, "--block"},
        BadCase{"BlockAbsurd", {"render", "{song}", "--block", "16777217"}, 2, "--block"},
        BadCase{"BlockNegative", {"render", "{song}", "--block", "-4096"}, 2, "--block"},
        BadCase{"BlockNotANumber", {"render", "{song}", "--block", "lots"}, 2, "--block"},
        BadCase{"SeekNegative", {"render", "{song}", "--seek", "-1"}, 2, "--seek"},
        BadCase{"LimitZero", {"render", "{song}", "--limit-ms", "0"}, 2, "--limit-ms"},
        BadCase{"UnknownFormat", {"render", "{song}", "--format", "ogg"}, 2, "--format: ogg is not raw, wav or flac"},
        BadCase{"RenderTwoFiles", {"render", "{song}", "{song}"}, 2, "several files need a folder"},
        BadCase{"UnknownSubcommand", {"bogus", "{song}"}, 2, "unknown subcommand bogus (see --help)"},
        BadCase{"MisspeltSubcommand", {"rendr", "{song}"}, 2, "unknown subcommand rendr; did you mean render?"},
        BadCase{"UnknownQuality", {"info", "{song}", "--quality", "sinc"}, 2,
                "--quality: sinc is not one of aliasing, linear or cubic (or 0 to 2)"},
        BadCase{"RateNotANumber", {"info", "{song}", "--rate", "fast"}, 2, "--rate: fast is not a whole number"},
        BadCase{"MonoAndStereo", {"info", "{song}", "--mono", "--stereo"}, 2, "--mono and --stereo: give one of them"},
        BadCase{"UnknownOption", {"--bogus"}, 2, "unknown option --bogus"},
        BadCase{"UnknownRenderOption", {"render", "{song}", "--speed", "2"}, 2, "--speed"},
        BadCase{"NoSubcommand", {}, 2, "subcommand is required"},
        BadCase{"InfoWithoutFiles", {"info"}, 2, "FILE is required"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// No message of the host's is CLI11's or libFLAC's own: they name their internals
// ("Check 9 value in {...} FAILED", "At Most 1 required", FLAC__STREAM_ENCODER_...).
TEST_F(CliTest, MessagesAreTheHostsOwnWords) {
  const std::string song = WriteSecondLong(ModuleFormat::Xm, "Good");
  // Each run breaks a different kind of rule: a word outside a list, a number too large, text for
  // a number, an option repeated, an unknown format.
  const std::vector<std::vector<std::string>> runs = {
      {"info", song, "--quality", "sinc"}, {"info", song, "--volume", "101"}, {"info", song, "--rate", "x"},
      {"render", song, "--seek", "1", "--seek", "2"}, {"render", song, "--format", "mp3"}};
  for (const std::vector<std::string>& args : runs) {
    const Outcome outcome = Run(args);
    // Also keeps the search below meaningful: a run that was accepted would have none of the
    // fragments in its stderr and would pass it.
    EXPECT_EQ(outcome.code, 2) << outcome.err;
    // Searched one by one and with case kept, so a single leftover piece is enough to fail.
    for (const char* internal : {"Check", "FAILED", "At Most", "->", "{"}) {
      EXPECT_EQ(outcome.err.find(internal), std::string::npos) << outcome.err;
    }
  }
  // A sample rate past what a FLAC stream holds, from the stand-in plug-in.
  const Outcome flac = Run({"--plugin", TRELKIN_FAKE_PLUGIN_PATH, "render", "a.fake", "-o", Path("odd.flac")},
                           Stdout::Pipe, {"FAKE_PLUGIN_RATE=700000"});
  ExpectOneLineFailure(flac, 1, "cannot write FLAC to " + Path("odd.flac") + ": a FLAC stream that every decoder");
  // The prefix of libFLAC's C names, so this catches any of its status constants.
  EXPECT_EQ(flac.err.find("FLAC__"), std::string::npos) << flac.err;
  // --help says --mono and --stereo, not CLI11's "--mono,--stereo{false}".
  const Outcome help = Run({"render", "--help"});
  EXPECT_EQ(help.out.find("{false}"), std::string::npos) << help.out;
  // The spaces matter: in "--mono,--stereo{false}" a comma comes before the name and a brace after
  // it, so only an entry of its own matches. It also fails on an empty help text, which the check
  // above would let through.
  EXPECT_NE(help.out.find("  --stereo "), std::string::npos) << help.out;
}

}  // namespace
}  // namespace trelkin::testing
