/*
 * Turns a plug-in path into an object that owns the loaded library: open it, find the export, call
 * it once, and only then build the object, whose destructor unloads the library.
 */
#include "plugin_host.h"

#include "library.h"

namespace trelkin::host {

std::unique_ptr<PluginHost> PluginHost::Load(const std::string& path, std::string* error) {
  void* library = OpenLibrary(path, error);
  if (!library) return nullptr;
  auto getDecoder = reinterpret_cast<GetDecoderFunction>(FindExport(library, kGetDecoderName));
  if (!getDecoder) {
    if (error) *error = path + " does not export " + kGetDecoderName;
    // No PluginHost owns the library yet, so each failure from here on closes it by hand.
    CloseLibrary(library);
    return nullptr;
  }
  PluginDescriptor* descriptor = getDecoder();
  if (!descriptor) {
    if (error) *error = std::string(kGetDecoderName) + " returned no descriptor";
    CloseLibrary(library);
    return nullptr;
  }
  std::unique_ptr<PluginHost> host(new PluginHost);
  host->library_ = library;
  host->getDecoder_ = getDecoder;
  host->descriptor_ = descriptor;
  return host;
}

PluginHost::~PluginHost() {
  if (library_) CloseLibrary(library_);
}

}  // namespace trelkin::host
