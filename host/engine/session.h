#pragma once
// The player's lifetime rule for a run: Init before any other slot, Quit after all of them.

#include "host_interface.h"

namespace trelkin::host {

class Session {
 public:
  explicit Session(const PluginDescriptor& slots) : slots_(slots) { slots_.Init(); }
  ~Session() { slots_.Quit(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  const PluginDescriptor& slots() const { return slots_; }

 private:
  const PluginDescriptor& slots_;
};

}  // namespace trelkin::host
