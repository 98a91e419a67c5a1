#pragma once
// The files that play and render work through, from what the command line names: a
// module as it is, a playlist (.m3u, .m3u8, .pls) as its entries, a folder as every
// module in and below it.

#include <string>
#include <vector>

#include "host_interface.h"
#include "messages.h"
#include "platform.h"

namespace trelkin::host {

// Whether the path names a playlist, by its extension (any case).
bool IsPlaylist(const std::string& path);

// The inputs expanded, in order: a playlist's entries as written, relative ones taken
// from the list's folder, its comments skipped and each URL skipped with a note (unless
// -q); a folder's files that the plug-in claims, in path order. Entries are not looked
// at: a missing one fails where it is played, named like any file. A list or folder
// that can't be read, or holds nothing to play, is said as one line, and sets *missing.
// Between the plug-in's Init and Quit: it is asked which of a folder's files it takes.
std::vector<std::string> ExpandInputs(const PluginDescriptor& slots, const std::vector<std::string>& inputs,
                                      Verbosity verbosity, bool* missing);

// Whether any of the inputs is a folder, whose files the plug-in is asked about.
bool NamesAFolder(const std::vector<std::string>& inputs);

// Whether the path names an existing file or folder.
bool IsExistingPath(const std::string& path);

}  // namespace trelkin::host
