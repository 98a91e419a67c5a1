#pragma once
// play: modules played to the sound card one after another, steered by keys on a
// terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_interface.h"
#include "messages.h"
#include "platform.h"
#include "settings.h"

namespace trelkin::host {

struct PlayOptions {
  std::vector<std::string> files;
  std::optional<std::int32_t> seekMs;   // where each file starts
  std::optional<std::int32_t> limitMs;  // how much of each is played at most
  bool shuffle = false;                 // the files in a random order
  bool repeatAll = false;               // from the first again after the last, until q
  Verbosity verbosity = Verbosity::Normal;
};

// Plays each file in turn (a playlist's entries, a folder's modules); one that fails
// or is missing doesn't stop the others. settings: those the
// plug-in will use. The exit code.
int RunPlay(const PluginDescriptor& slots, const Arguments& arguments, const PlayOptions& options,
            const Settings& settings);

}  // namespace trelkin::host
