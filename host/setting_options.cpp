/*
 * Turns the rows of the settings table into CLI11 options and, after the parse, copies what was
 * given into a Settings. AddTo has to run first, since it sets the option pointers that Any and
 * ApplyTo follow. The parse writes into given_, and an option's count tells a given value from a
 * default.
 */
#include "setting_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <string>

namespace trelkin::host {
namespace {

// The row's option: a flag and its opposite for on/off, a name for one of a list's
// choices, else a number in the form's range.
CLI::Option* AddOption(CLI::App* command, const SettingInfo& info, int* number, bool* on) {
  if (!info.hostValue) return command->add_flag(info.hostFlag, *on, info.hostHelp);
  CLI::Option* option = command->add_option(info.hostFlag, *number, info.hostHelp);
  if (info.choices) {
    std::map<std::string, int> byName;
    // The names start at min, not at 0: with min 1 and max 3, choices[2] stands for 3.
    for (std::int32_t v = info.min; v <= info.max; ++v) byName[info.choices[v - info.min]] = v;
    option->transform(CLI::CheckedTransformer(byName, CLI::ignore_case).description(""));
  } else {
    option->check(CLI::Range(info.min, info.max));
  }
  return option->type_name(info.hostValue);
}

}  // namespace

void SettingOptions::AddTo(CLI::App* command) {
  const std::string group = "Settings for this run (the stored ones are left as they are)";
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    Given& given = given_[i];
    given.option = AddOption(command, kSettingTable[i], &given.number, &given.on)->group(group);
  }
}

bool SettingOptions::Any() const {
  return std::any_of(given_.begin(), given_.end(), [](const Given& g) { return g.option->count() > 0; });
}

void SettingOptions::ApplyTo(Settings* settings) const {
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingInfo& info = kSettingTable[i];
    const Given& given = given_[i];
    // The count decides, because a given 0 or off looks just like the default.
    if (given.option->count() > 0) settings->*info.field = info.hostValue ? given.number : given.on;
  }
}

}  // namespace trelkin::host
