#pragma once
// The descriptor that mapGetDecoder hands the player (plugin.cpp fills it, export.cpp
// hands it out).

#include "host_interface.h"

namespace trelkin {

// The one descriptor, filled with the entry points in slot order; the same values on
// every call, and the third word, the host's, left alone.
PluginDescriptor* FilledDescriptor();

}  // namespace trelkin
