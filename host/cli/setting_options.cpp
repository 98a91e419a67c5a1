#include "setting_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <string>

#include "amounts.h"
#include "messages.h"
#include "trelkin_version.h"

namespace trelkin::host {
namespace {

bool SameWord(const std::string& a, const char* b) {
  const std::string lower(b);
  return a.size() == lower.size() && std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A whole number of up to nine digits, perhaps negative; false for anything else.
bool ReadNumber(const std::string& text, int* number) {
  const std::size_t digits = text.size() - (!text.empty() && text[0] == '-' ? 1 : 0);
  if (digits == 0 || digits > 9 ||
      !std::all_of(text.end() - static_cast<std::ptrdiff_t>(digits), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *number = std::stoi(text);
  return true;
}

// The flag's two names, "--mono" and "--stereo", from the row's "--mono,!--stereo".
std::pair<std::string, std::string> FlagNames(const SettingInfo& info) {
  const std::string flag = info.hostFlag;
  const std::size_t comma = flag.find(",!");
  return {flag.substr(0, comma), flag.substr(comma + 2)};
}

// The value's text as the row's number, or false after saying what is wrong.
bool ReadValue(const SettingInfo& info, const std::string& text, int* number) {
  const std::string range = std::to_string(info.min) + " to " + std::to_string(info.max);
  if (info.choices) {
    std::string names;
    for (std::int32_t v = info.min; v <= info.max; ++v) {
      const std::string name = info.choices[v - info.min];
      if (SameWord(text, name.c_str())) {
        *number = v;
        return true;
      }
      names += (v == info.min ? "" : v == info.max ? " or " : ", ") + name;
    }
    std::transform(names.begin(), names.end(), names.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (ReadNumber(text, number) && *number >= info.min && *number <= info.max) return true;
    Fail(std::string(info.hostFlag) + ": " + text + " is not one of " + names + " (or " + range + ")");
    return false;
  }
  if (info.hostValue == kHostTime) {
    std::int32_t ms = 0;
    if (!ParseTime(text, &ms)) {
      Fail(std::string(info.hostFlag) + ": " + text + " is not a time, in any form that --limit takes");
      return false;
    }
    *number = ms;
  } else if (!ReadNumber(text, number)) {
    Fail(std::string(info.hostFlag) + ": " + text + " is not a whole number");
    return false;
  }
  if (*number < info.min || *number > info.max) {
    Fail(std::string(info.hostFlag) + ": " + text + " is out of range: " + range + (info.hostValue == kHostTime ? " ms" : ""));
    return false;
  }
  return true;
}

// The help's line for a value: the row's words, with its range (a list's words name its
// choices already) and its default, from the same row.
std::string ValueHelp(const SettingInfo& info) {
  if (!info.choices) {
    return std::string(info.hostHelp) + " (" + std::to_string(info.min) + " to " + std::to_string(info.max) +
           "; default " + std::to_string(info.defaultValue) + ")";
  }
  std::string fallback = info.choices[info.defaultValue - info.min];
  std::transform(fallback.begin(), fallback.end(), fallback.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return std::string(info.hostHelp) + " (default " + fallback + ")";
}

}  // namespace

void SettingOptions::AddTo(CLI::App* command) {
  const std::string group = "Settings for this run (the stored ones are left as they are)";
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingInfo& info = kSettingTable[i];
    Given& given = given_[i];
    if (info.hostValue) {
      given.option = command->add_option(info.hostFlag, given.text, ValueHelp(info))->type_name(info.hostValue)->group(group);
      continue;
    }
    // Two flags of their own rather than CLI11's negated name, which its help shows as
    // "--mono,--stereo{false}".
    const auto [on, off] = FlagNames(info);
    const std::string isDefault = " (the default)";
    command->add_flag_callback(on, [&given] { ++given.onCount; },
                               info.hostHelp + (info.defaultValue != 0 ? isDefault : ""))->group(group);
    command->add_flag_callback(off, [&given] { ++given.offCount; },
                               "The opposite of " + on + (info.defaultValue == 0 ? isDefault : ""))->group(group);
  }
}

bool SettingOptions::Read() {
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingInfo& info = kSettingTable[i];
    Given& given = given_[i];
    if (!info.hostValue) {
      if (given.onCount > 0 && given.offCount > 0) {
        const auto [on, off] = FlagNames(info);
        Fail(on + " and " + off + ": give one of them");
        return false;
      }
    } else if (given.option->count() > 0 && !ReadValue(info, given.text, &given.number)) {
      return false;
    }
  }
  return true;
}

bool SettingOptions::Any() const {
  return std::any_of(given_.begin(), given_.end(), [](const Given& g) {
    return g.onCount > 0 || g.offCount > 0 || (g.option && g.option->count() > 0);
  });
}

void SettingOptions::ApplyTo(Settings* settings) const {
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingInfo& info = kSettingTable[i];
    const Given& given = given_[i];
    if (info.hostValue && given.option->count() > 0) settings->*info.field = given.number;
    if (!info.hostValue && (given.onCount > 0 || given.offCount > 0)) settings->*info.field = given.onCount > 0;
  }
}

std::string SettingsComment(const Settings& settings) {
  std::string comment = std::string("Rendered by ") + kProgram + " " + TRELKIN_VERSION + " (trelkin, DUMB 0.9.3) with ";
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingInfo& info = kSettingTable[i];
    const std::int32_t value = settings.*info.field;
    comment += std::string(i == 0 ? "" : ", ") + info.name + "=";
    comment += info.choices && value >= info.min && value <= info.max ? info.choices[value - info.min]
                                                                      : std::to_string(value);
  }
  return comment;
}

}  // namespace trelkin::host
