// FLAC in a build without libFLAC: refused up front, before any file is touched.

#include "flac_output.h"

namespace trelkin::host {
namespace {

constexpr const char* kNoFlac = "FLAC output needs libFLAC, which this build lacks";

}  // namespace

bool FlacAvailable(std::string* why) {
  if (why) *why = kNoFlac;
  return false;
}

// Not reached: AudioOutput::Open asks FlacAvailable before it opens anything.
std::unique_ptr<AudioOutput> NewFlacOutput(OutputTarget, const PcmLayout&, const OutputTags&, std::string* error) {
  if (error) *error = kNoFlac;
  return nullptr;
}

}  // namespace trelkin::host
