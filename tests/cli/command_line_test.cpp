// The command line itself: --version, and --help at every level, neither of which needs
// the plug-in.

#include <string>
#include <vector>

#include "cli_support.h"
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

}  // namespace
}  // namespace trelkin::testing
