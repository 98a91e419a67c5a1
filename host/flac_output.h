#pragma once
// FLAC output, which is encoded by libFLAC: one implementation that uses it, one for
// builds without it (the Windows build: libFLAC isn't packaged for mingw).

#include <memory>
#include <string>

#include "audio_output.h"

namespace trelkin::host {

// Whether this build writes FLAC; if not, why (one line).
bool FlacAvailable(std::string* why);
// A FLAC encoder on the target, its stream header written; nullptr with a reason.
std::unique_ptr<AudioOutput> OpenFlacOutput(OutputTarget target, const PcmLayout& layout, std::string* error);

}  // namespace trelkin::host
