// Asked of Windows rather than of the processor (cpuid): Windows reports SSE2 where it
// can be used, which takes the system's saving of the XMM registers as well as the
// processor's instructions.

#include <windows.h>

#include "processor.h"

namespace trelkin {

bool ProcessorCanRunPlugin() { return IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE; }

}  // namespace trelkin
