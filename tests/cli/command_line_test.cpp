// The command line itself: --version, and --help at every level, neither of which needs
// the plug-in.

#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/test_env.h"
#include "trelkin_version.h"

namespace trelkin::testing {
namespace {

using Version = CliTest;

// The one version number, and no plug-in needed to tell it.
TEST_F(Version, IsTheProjectsVersion) {
  const Outcome outcome = Run({"--plugin", "/nonexistent/trelkin.so", "--version"});
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.out, std::string("trelkin-host ") + TRELKIN_VERSION + "\n");
}

class Help : public CliTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

// --help works at every level, on stdout, with exit code 0, and needs no plug-in.
TEST_P(Help, PrintsUsageForItsLevel) {
  std::vector<std::string> args = {"--plugin", "/nonexistent/trelkin.so"};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  const Outcome outcome = Run(args);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.err, "");
  const std::string usage = GetParam().size() == 1 ? "Usage: trelkin-host [OPTIONS] SUBCOMMAND"
                                                   : "Usage: trelkin-host " + GetParam().front() + " [OPTIONS]";
  EXPECT_NE(outcome.out.find(usage), std::string::npos) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Levels, Help,
                         ::testing::Values(std::vector<std::string>{"--help"},
                                           std::vector<std::string>{"info", "--help"},
                                           std::vector<std::string>{"render", "--help"},
                                           std::vector<std::string>{"tag", "-h"},
                                           std::vector<std::string>{"check", "--help"},
                                           std::vector<std::string>{"about", "--help"},
                                           std::vector<std::string>{"options", "--help"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param.size() == 1 ? std::string("Top") : info.param.front();
                         });

// The manual page keeps step with --help: every subcommand, and every option of every
// level, is in it (roff writes a hyphen as \-, and fonts as \fB ... \fR).
TEST_F(Version, TheManualPageHasEveryOptionOfTheHelp) {
  std::string page = ReadFile(TRELKIN_MAN_PAGE);
  ASSERT_FALSE(page.empty()) << TRELKIN_MAN_PAGE;
  page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  std::set<std::string> named;
  for (const std::string level : {"", "info", "render", "play", "tag", "check", "about", "options"}) {
    std::vector<std::string> args = {"--plugin", "/nonexistent/trelkin.so"};
    if (!level.empty()) args.push_back(level);
    args.push_back("--help");
    const std::string help = Run(args).out;
    ASSERT_FALSE(help.empty()) << level;
    // A subcommand's own entry starts a line after .TP.
    if (!level.empty()) {
      EXPECT_TRUE(std::regex_search(page, std::regex("\\.TP\n(\\.B )?" + level + "[ \n]"))) << level;
    }
    // The options: the names at the start of each line of the help's option lists.
    const std::regex option(R"((^|\n)  (-[-A-Za-z0-9,]+))");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
      std::stringstream names((*it)[2].str());
      for (std::string name; std::getline(names, name, ',');) named.insert(name);
    }
  }
  EXPECT_GT(named.size(), 20u);
  for (const std::string& name : named) {
    EXPECT_TRUE(std::regex_search(page, std::regex("(^|[^-A-Za-z0-9])" + name + "([^-A-Za-z0-9]|$)"))) << name;
  }
}

}  // namespace
}  // namespace trelkin::testing
