#pragma once
// WAV output, written by hand (see wav_output.cpp for why).

#include <memory>
#include <string>

#include "audio_output.h"

namespace trelkin::host {

// A WAV writer on the target, its header not yet written.
std::unique_ptr<AudioOutput> NewWavOutput(OutputTarget target, const PcmLayout& layout, const OutputTags& tags);

}  // namespace trelkin::host
