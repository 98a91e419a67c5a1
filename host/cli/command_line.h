#pragma once
// trelkin-host's command line, read with CLI11: the global options, and each subcommand
// with its own.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messages.h"
#include "platform.h"
#include "play_command.h"
#include "render_command.h"
#include "report_commands.h"
#include "setting_options.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace trelkin::host {

enum class Command { Info, Render, Play, Tag, Check, About, Options };

// What the command line asks for.
struct Request {
  Command command = Command::About;
  std::string pluginPath;  // empty: the default
  Verbosity verbosity = Verbosity::Normal;
  InfoOptions info;
  RenderOptions render;
  PlayOptions play;
  std::vector<std::string> tagFiles;
  std::vector<std::string> checkPaths;
};

class CommandLine {
 public:
  // Every option and subcommand, ready to parse.
  CommandLine();
  // Reads the arguments: nothing when the run goes on, else its exit code, after the help
  // or the version was shown (0) or what is wrong was said (2).
  std::optional<int> Parse(const Arguments& arguments);
  const Request& request() const { return request_; }
  // The subcommand's options for the run's own settings; nullptr for one without them.
  const SettingOptions* runSettings() const;

  // CLI11 writes into the members, so they stay where they are.
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  ~CommandLine();

 private:
  // Texts that CLI11 hands over as they are, and Parse reads as times and sizes.
  struct TimeTexts {
    std::string seek;
    std::string limit;
    std::string block;
  };

  void AddGlobalOptions();
  void AddInfo();
  void AddRender();
  void AddPlay();
  void AddOthers();
  // The command parsed, and the values of the texts above; false after saying what is wrong.
  bool ReadValues();
  // Where the first word that is no option (nor --plugin's path) is: a subcommand, or
  // perhaps a file to play.
  std::optional<std::size_t> FirstWord(const std::vector<const char*>& values) const;
  bool IsSubcommand(const std::string& word) const;
  // Where an implicit play goes among the arguments: after the program's own options.
  std::size_t PlayGoesAt(const std::vector<const char*>& values) const;

  std::unique_ptr<CLI::App> app_;
  Request request_;
  bool quiet_ = false;
  bool verbose_ = false;
  TimeTexts renderTexts_;
  TimeTexts playTexts_;
  std::map<Command, CLI::App*> commands_;
  CLI::Option* outputOption_ = nullptr;  // render's -o
  std::map<Command, SettingOptions> settings_;  // a map's elements stay where they are
};

}  // namespace trelkin::host
