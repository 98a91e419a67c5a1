#pragma once
// FLAC output, which is encoded by libFLAC: one implementation that uses it, one for
// builds without it (the Windows build: libFLAC isn't packaged for mingw).

#include <memory>
#include <string>

#include "audio_output.h"

namespace trelkin::host {

// Whether this build writes FLAC; if not, why (one line).
bool FlacAvailable(std::string* why);
// A FLAC encoder on the target, its stream header not yet written; nullptr with a reason
// in a build without FLAC.
std::unique_ptr<AudioOutput> NewFlacOutput(OutputTarget target, const PcmLayout& layout, const OutputTags& tags,
                                           std::string* error);

}  // namespace trelkin::host
