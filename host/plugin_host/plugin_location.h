#pragma once
// Where the plug-in file is when no path is given. One implementation per system.

#include <string>

namespace trelkin::host {

// Beside the running program, then (POSIX) where cmake --install puts it, ../lib/trelkin/
// from the program's folder, then in the build tree it was built in.
std::string DefaultPluginPath();

}  // namespace trelkin::host
