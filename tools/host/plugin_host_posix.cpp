/*
 * Opens a plug-in library, looks up its entry point and asks it for a descriptor; the resulting
 * host keeps the library loaded for as long as it lives. It also picks the default plug-in path.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "plugin_host.h"

namespace trelkin::host {

std::unique_ptr<PluginHost> PluginHost::Load(const std::string& path, std::string* error) {
  // RTLD_LOCAL: the plug-in's DUMB must never stand in for another copy in the process.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    if (error) *error = std::string("cannot load plug-in: ") + dlerror();
    return nullptr;
  }
  auto getDecoder = reinterpret_cast<GetDecoderFunction>(dlsym(library, kGetDecoderName));
  if (!getDecoder) {
    if (error) *error = path + " does not export " + kGetDecoderName;
    dlclose(library);
    return nullptr;
  }
  PluginDescriptor* descriptor = getDecoder();
  if (!descriptor) {
    if (error) *error = std::string(kGetDecoderName) + " returned no descriptor";
    dlclose(library);
    return nullptr;
  }
  // The failures after dlopen close the library by hand; once library_ is set, the destructor does
  // it.
  std::unique_ptr<PluginHost> host(new PluginHost);
  host->library_ = library;
  host->getDecoder_ = getDecoder;
  host->descriptor_ = descriptor;
  return host;
}

PluginHost::~PluginHost() {
  if (library_) dlclose(library_);
}

std::string DefaultPluginPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    // readlink writes no terminating zero, so the length has to come from n.
    std::string dir(self, static_cast<std::size_t>(n));
    // Keeps the last slash, so /opt/bin/host gives /opt/bin/ and the file name can be appended
    // directly.
    dir.erase(dir.rfind('/') + 1);
    const std::string beside = dir + "trelkin.so";
    if (access(beside.c_str(), R_OK) == 0) return beside;
  }
  return TRELKIN_BUILD_PLUGIN_PATH;
}

}  // namespace trelkin::host
