// trelkin-nosse2.dll's processor check, in the place of the real one through a link seam
// (tests/CMakeLists.txt wraps the real one's symbol): it answers as Windows does on a
// processor without SSE2, a Pentium III or an Athlon XP.

#include "processor.h"

// The name the linker gives the export's call of trelkin::ProcessorCanRunPlugin().
extern "C" bool __wrap__ZN7trelkin21ProcessorCanRunPluginEv() { return false; }
