/*
 * Opens, searches and closes shared libraries through the dl calls, and finds the plug-in's
 * default path by testing candidate places in order.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "library.h"
#include "plugin_host.h"

namespace trelkin::host {

void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_LOCAL: the plug-in's DUMB must never stand in for another copy in the process.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Read at once, since a later dl call could replace the message.
  if (!library && error) *error = std::string("cannot load plug-in: ") + dlerror();
  return library;
}

void* FindExport(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

std::string DefaultPluginPath() {
  char self[PATH_MAX];
  // readlink adds no terminator, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    // Keeps the slash: /opt/bin/app becomes /opt/bin/.
    dir.erase(dir.rfind('/') + 1);
    const std::string beside = dir + "trelkin.so";
    if (access(beside.c_str(), R_OK) == 0) return beside;
    // Installed: PREFIX/bin/trelkin-host and PREFIX/lib/trelkin/trelkin.so.
    const std::string installed = dir + "../lib/trelkin/trelkin.so";
    if (access(installed.c_str(), R_OK) == 0) return installed;
  }
  // Returned untested, so a missing file shows only when it is loaded.
  return TRELKIN_BUILD_PLUGIN_PATH;
}

}  // namespace trelkin::host
