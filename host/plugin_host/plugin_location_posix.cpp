// The plug-in's place on POSIX systems: the program's own folder is read from /proc.

#include <unistd.h>

#include <climits>
#include <string>

#include "plugin_location.h"

namespace trelkin::host {

std::string DefaultPluginPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    const std::string beside = dir + "trelkin.so";
    if (access(beside.c_str(), R_OK) == 0) return beside;
    // Installed: PREFIX/bin/trelkin-host and PREFIX/lib/trelkin/trelkin.so.
    const std::string installed = dir + "../lib/trelkin/trelkin.so";
    if (access(installed.c_str(), R_OK) == 0) return installed;
  }
  return TRELKIN_BUILD_PLUGIN_PATH;
}

}  // namespace trelkin::host
