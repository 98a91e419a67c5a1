#pragma once
// A subcommand's options for the settings of one run: one per row of the settings table,
// in its order (--rate HZ, --loop and --no-loop, ...). Each one left out keeps the stored
// value.

#include <array>
#include <string>

#include "settings.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace trelkin::host {

class SettingOptions {
 public:
  SettingOptions() = default;
  SettingOptions(const SettingOptions&) = delete;
  SettingOptions& operator=(const SettingOptions&) = delete;

  // Adds the options to the subcommand, in a group of their own. CLI11 writes into this
  // object, which therefore stays where it is.
  void AddTo(CLI::App* command);
  // Reads the values given, in this program's words rather than CLI11's: false after
  // saying which is wrong (not a number, out of the form's range, not a choice, or an
  // on/off setting given both ways).
  bool Read();
  // Whether any of them was given.
  bool Any() const;
  // Puts each value given over the settings.
  void ApplyTo(Settings* settings) const;

 private:
  // What the command line gave for a row of the table: a number's text, or how often
  // the on and the off flags were given.
  struct Given {
    std::string text;
    int number = 0;
    int onCount = 0;
    int offCount = 0;
    CLI::Option* option = nullptr;  // a row with a value
  };
  std::array<Given, kSettingTable.size()> given_{};
};

// The settings, by their stored names, for the comment an output file carries:
// "SampleRate=44100, ..., ResamplingQuality=Cubic, ...".
std::string SettingsComment(const Settings& settings);

}  // namespace trelkin::host
