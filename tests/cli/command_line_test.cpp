// The command line itself: --version, and --help at every level, neither of which needs
// the plug-in.

#include <cctype>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/test_env.h"
#include "settings.h"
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

// Each setting's option shows its default, and a number its range, as the settings
// table has them: the help can't drift from what the plug-in does.
TEST_F(Help, ShowsEachSettingsDefaultAndRange) {
  const Outcome outcome = Run({"play", "--help"});
  ASSERT_EQ(outcome.code, 0);
  for (const SettingInfo& info : kSettingTable) {
    if (!info.hostValue || info.choices) continue;
    const std::string shown = std::string(info.hostFlag) + " " + info.hostValue;
    const std::size_t line = outcome.out.find(shown);
    ASSERT_NE(line, std::string::npos) << shown;
    const std::string text = outcome.out.substr(line, outcome.out.find('\n', line) - line);
    EXPECT_NE(text.find("(" + std::to_string(info.min) + " to " + std::to_string(info.max) + "; default " +
                        std::to_string(info.defaultValue) + ")"),
              std::string::npos)
        << text;
  }
  EXPECT_NE(outcome.out.find("cubic (default cubic)"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("The opposite of --mono (the default)"), std::string::npos) << outcome.out;
}

// Whether the word is in the text on its own, not as part of a longer option.
bool HasWord(const std::string& text, const std::string& word) {
  const auto partOfName = [](char c) { return c == '-' || std::isalnum(static_cast<unsigned char>(c)); };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t after = at + word.size();
    if ((at == 0 || !partOfName(text[at - 1])) && (after == text.size() || !partOfName(text[after]))) return true;
  }
  return false;
}

// The manual page's text without roff's font changes (\fB ... \fR), its hyphens (\-)
// as they are read.
std::string ManualPageText() {
  std::string page = ReadFile(TRELKIN_MAN_PAGE);
  std::string text;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page.compare(i, 2, "\\f") == 0 && i + 2 < page.size()) {
      i += 2;
    } else if (page.compare(i, 2, "\\-") == 0) {
      text += '-';
      ++i;
    } else {
      text += page[i];
    }
  }
  return text;
}

// The manual page keeps step with --help: every subcommand, and every option of every
// level, is in it.
TEST_F(Version, TheManualPageHasEveryOptionOfTheHelp) {
  const std::string page = ManualPageText();
  ASSERT_FALSE(page.empty()) << TRELKIN_MAN_PAGE;
  std::set<std::string> named;
  for (const std::string level : {"", "info", "render", "play", "tag", "check", "about", "options"}) {
    std::vector<std::string> args = {"--plugin", "/nonexistent/trelkin.so"};
    if (!level.empty()) args.push_back(level);
    args.push_back("--help");
    const std::string help = Run(args).out;
    ASSERT_FALSE(help.empty()) << level;
    // A subcommand's own entry starts a line after .TP.
    if (!level.empty()) {
      EXPECT_TRUE(page.find(".TP\n" + level + " ") != std::string::npos ||
                  page.find(".TP\n.B " + level + "\n") != std::string::npos)
          << level;
    }
    // The options: the names that start the lines of the help's option lists.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  -", 0) != 0) continue;
      std::istringstream names(line.substr(2, line.find(' ', 2) - 2));
      for (std::string name; std::getline(names, name, ',');) named.insert(name);
    }
  }
  EXPECT_GT(named.size(), 20u);
  for (const std::string& name : named) EXPECT_TRUE(HasWord(page, name)) << name;
}

}  // namespace
}  // namespace trelkin::testing
