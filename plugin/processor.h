#pragma once
// Whether this processor can run the plug-in. The Windows build compiles the plug-in for
// SSE2 (to round as the native build does), which a Pentium III or an Athlon XP lacks;
// the platform picks the implementation.

namespace trelkin {

// True when the processor has every instruction set the plug-in's code was built for.
// Built for any processor of the platform, so that it can be asked first.
bool ProcessorCanRunPlugin();

}  // namespace trelkin
