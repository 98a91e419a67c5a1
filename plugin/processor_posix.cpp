// The native build is compiled for its own platform's baseline, which the processor it
// runs on has by definition: there is nothing to ask.

#include "processor.h"

namespace trelkin {

bool ProcessorCanRunPlugin() { return true; }

}  // namespace trelkin
