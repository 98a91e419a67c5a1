#pragma once
// A subcommand's options for the settings of one run: one per row of the settings table,
// in its order (--rate HZ, --loop and --no-loop, ...). Each one left out keeps the stored
// value.

#include <array>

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
  // Whether any of them was given.
  bool Any() const;
  // Puts each value given over the settings.
  void ApplyTo(Settings* settings) const;

 private:
  // What the command line gave for a row of the table: a number, or on or off.
  struct Given {
    int number = 0;
    bool on = false;
    CLI::Option* option = nullptr;
  };
  std::array<Given, kSettingTable.size()> given_{};
};

}  // namespace trelkin::host
