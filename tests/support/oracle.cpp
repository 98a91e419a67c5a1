#include "oracle.h"

#include <cstdio>
#include <cstring>

namespace trelkin::testing {
namespace {

// The format by the file's own signature, as a player that ignores names would see it;
// the corpus has XM files named .mod.
std::string Sniff(const std::string& path) {
  char head[48] = {};
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < 4) return "";
  } else {
    return "";
  }
  if (std::memcmp(head, "DUH!", 4) == 0) return "duh";
  if (std::memcmp(head, "IMPM", 4) == 0) return "it";
  if (std::memcmp(head, "Extended Module: ", 17) == 0) return "xm";
  if (std::memcmp(head + 44, "SCRM", 4) == 0) return "s3m";
  return "mod";
}

DUH* LoadByContent(const DumbApi& dumb, const std::string& path, bool runthrough) {
  const std::string format = Sniff(path);
  const char* p = path.c_str();
  const char* const kFormats[] = {"duh", "it", "xm", "s3m", "mod"};
  for (int i = 0; i < 5; ++i) {
    if (format == kFormats[i]) return runthrough ? dumb.runthrough[i](p) : dumb.quick[i](p);
  }
  return nullptr;
}

}  // namespace

OracleStream::~OracleStream() {
  if (renderer_) dumb_.end(renderer_);
  if (duh_) dumb_.unload(duh_);
}

bool OracleStream::Open(const std::string& path, const OracleParams& params, long pos) {
  params_ = params;
  dumb_.registerStdfiles();
  duh_ = LoadByContent(dumb_, path, params.runthrough);
  if (!duh_) return false;
  renderer_ = dumb_.start(duh_, 0, params.channels, pos);
  if (!renderer_) return false;
  if (!params.looped) {
    DUMB_IT_SIGRENDERER* it = dumb_.itView(renderer_);
    dumb_.setLoopCallback(it, dumb_.terminate, nullptr);
    dumb_.setXmSpeedZeroCallback(it, dumb_.terminate, nullptr);
  }
  return true;
}

long OracleStream::Render(long frames, void* out) {
  // The controls are process-wide: set them for every block, in case other renderers
  // in the process changed them since.
  *dumb_.resamplingQuality = params_.quality;
  *dumb_.maxToMix = params_.maxToMix;
  return dumb_.render(renderer_, params_.bits, params_.bits == 8 ? 1 : 0, params_.volume,
                    static_cast<float>(65536.0 / params_.rate), frames, out);
}

long OracleStream::LengthUnits() const { return dumb_.length(duh_); }

const char* OracleStream::Title() const { return dumb_.tag(duh_, "TITLE"); }

long OracleStream::PositionUnits() const { return dumb_.position(renderer_); }

}  // namespace trelkin::testing
