#pragma once
// The commands that look at modules and at the plug-in without decoding: info, tag,
// check, about, and options, which shows the plug-in's settings form. Each returns the
// exit code.

#include <string>
#include <vector>

#include "host_interface.h"
#include "platform.h"
#include "settings.h"

namespace trelkin::host {

struct InfoOptions {
  bool json = false;
  std::vector<std::string> files;
};

// Opens each file and shows its channels, rate, bits, duration and title.
int RunInfo(const PluginDescriptor& slots, const Arguments& arguments, const InfoOptions& options);
// Shows each file's title, read without opening it for playback.
int RunTag(const PluginDescriptor& slots, const Arguments& arguments, const std::vector<std::string>& files);
// Says whether the plug-in claims each path, yes or no.
int RunCheck(const PluginDescriptor& slots, const Arguments& arguments, const std::vector<std::string>& paths);
// Shows the plug-in's name, capabilities and file types.
int RunAbout(const PluginDescriptor& slots);
// Shows the plug-in's settings form, with no owner window, on the stored settings; after
// OK saves what it chose to the user's store and says where, after Cancel says nothing
// was saved (exit 0).
int RunOptions(const PluginDescriptor& slots, const Settings& stored);

}  // namespace trelkin::host
