// mapGetDecoder, the plug-in's one export: the first code of ours the player runs after
// the DLL entry. It and what it calls before the processor check has passed are built
// for any processor of the platform (plugin/CMakeLists.txt), since on Windows the rest is
// built for SSE2, and a processor without it would fault in the player while it lists its
// plug-ins. There the player gets no descriptor and skips the DLL.

#include "descriptor.h"
#include "host_interface.h"
#include "processor.h"

#if defined(_WIN32)
#define TRELKIN_EXPORT extern "C"  // exported, undecorated, by the .def file
#else
#define TRELKIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The descriptor, or nullptr on a processor that can't run the plug-in.
TRELKIN_EXPORT trelkin::PluginDescriptor* TRELKIN_CALL mapGetDecoder() {
  if (!trelkin::ProcessorCanRunPlugin()) return nullptr;
  return trelkin::FilledDescriptor();
}
