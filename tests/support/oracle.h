#pragma once
// A reference renderer that drives DUMB directly, with no plug-in code in between, so
// that the decoder's output can be compared with it byte for byte.

#include <cstdint>
#include <string>

#include "support/dumb_api.h"

namespace trelkin::testing {

struct OracleParams {
  std::int32_t rate = 44100;
  int channels = 2;
  int bits = 16;
  float volume = 1.0f;
  int quality = 2;
  int maxToMix = 256;
  bool runthrough = true;
  bool looped = false;
};

class OracleStream {
 public:
  // Drives the given DUMB: ours unless said otherwise.
  explicit OracleStream(const DumbApi& dumb = PatchedDumb()) : dumb_(dumb) {}
  OracleStream(const OracleStream&) = delete;
  OracleStream& operator=(const OracleStream&) = delete;
  ~OracleStream();

  // Loads path with the DUMB loader that its signature names (DUH, IT, XM, S3M, else
  // MOD), and starts a renderer at pos; false when DUMB refuses.
  bool Open(const std::string& path, const OracleParams& params, long pos = 0);
  // Renders up to frames frames into out; the frames produced.
  long Render(long frames, void* out);

  long LengthUnits() const;
  const char* Title() const;  // nullptr when the module has none
  long PositionUnits() const;

 private:
  const DumbApi& dumb_;
  OracleParams params_;
  DUH* duh_ = nullptr;
  DUH_SIGRENDERER* renderer_ = nullptr;
};

}  // namespace trelkin::testing
