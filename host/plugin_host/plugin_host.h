#pragma once
// Loads the plug-in file the way the player does and hands out its descriptor: nothing
// but the export mapGetDecoder and the table's slots is ever used.

#include <memory>
#include <string>

#include "host_interface.h"
#include "plugin_location.h"  // where the plug-in is found by default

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

}  // namespace trelkin::host
