#pragma once
// Loads the plug-in file the way the player does and hands out its descriptor: nothing
// but the export mapGetDecoder and the table's slots is ever used.

#include <memory>
#include <string>

#include "host_interface.h"

namespace trelkin::host {

class PluginHost {
 public:
  // Loads the plug-in at path and calls mapGetDecoder; nullptr with a one-line reason.
  static std::unique_ptr<PluginHost> Load(const std::string& path, std::string* error);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  const PluginDescriptor& slots() const { return *descriptor_; }
  // mapGetDecoder again, as a host may call it any number of times.
  PluginDescriptor* GetDecoder() const { return getDecoder_(); }

 private:
  PluginHost() = default;
  void* library_ = nullptr;
  GetDecoderFunction getDecoder_ = nullptr;
  PluginDescriptor* descriptor_ = nullptr;
};

// Where the plug-in is looked for when no path is given: beside the running program,
// then (POSIX) where cmake --install puts it, ../lib/trelkin/ from the program's folder,
// then in the build tree it was built in.
std::string DefaultPluginPath();

}  // namespace trelkin::host
