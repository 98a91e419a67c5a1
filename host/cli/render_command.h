#pragma once
// render: modules decoded to raw PCM, WAV or FLAC, in a file, a folder of files, or on
// standard output.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_interface.h"
#include "messages.h"
#include "platform.h"
#include "settings.h"

namespace trelkin::host {

struct RenderOptions {
  std::vector<std::string> files;
  std::string outputDir;  // several files: where their outputs go
  std::string output = "-";
  std::string format;  // empty: from the output's name
  std::optional<std::int32_t> seekMs;
  std::optional<std::int32_t> limitMs;
  std::uint32_t block = 0;  // 0: the player's block
  bool force = false;       // replace outputs that exist
  Verbosity verbosity = Verbosity::Normal;
};

// One file as asked, or several, each to a file of its own name in a folder (WAV unless
// --format says otherwise); one that fails doesn't stop the others. An output file that
// exists is replaced only with force. settings: those the plug-in will use. The exit code.
int RunRender(const PluginDescriptor& slots, const Arguments& arguments, RenderOptions options,
              const Settings& settings);

}  // namespace trelkin::host
