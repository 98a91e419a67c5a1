#include "oracle.h"

#include <dumb.h>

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

DUH* LoadByContent(const std::string& path, bool runthrough) {
  const std::string format = Sniff(path);
  const char* p = path.c_str();
  if (format == "duh") return load_duh(p);
  if (format == "it") return runthrough ? dumb_load_it(p) : dumb_load_it_quick(p);
  if (format == "xm") return runthrough ? dumb_load_xm(p) : dumb_load_xm_quick(p);
  if (format == "s3m") return runthrough ? dumb_load_s3m(p) : dumb_load_s3m_quick(p);
  if (format == "mod") return runthrough ? dumb_load_mod(p) : dumb_load_mod_quick(p);
  return nullptr;
}

}  // namespace

OracleStream::~OracleStream() {
  if (renderer_) duh_end_sigrenderer(renderer_);
  if (duh_) unload_duh(duh_);
}

bool OracleStream::Open(const std::string& path, const OracleParams& params, long pos) {
  params_ = params;
  dumb_register_stdfiles();
  duh_ = LoadByContent(path, params.runthrough);
  if (!duh_) return false;
  renderer_ = duh_start_sigrenderer(duh_, 0, params.channels, pos);
  if (!renderer_) return false;
  if (!params.looped) {
    DUMB_IT_SIGRENDERER* it = duh_get_it_sigrenderer(renderer_);
    dumb_it_set_loop_callback(it, dumb_it_callback_terminate, nullptr);
    dumb_it_set_xm_speed_zero_callback(it, dumb_it_callback_terminate, nullptr);
  }
  return true;
}

long OracleStream::Render(long frames, void* out) {
  // The controls are process-wide: set them for every block, in case other renderers
  // in the process changed them since.
  dumb_resampling_quality = params_.quality;
  dumb_it_max_to_mix = params_.maxToMix;
  return duh_render(renderer_, params_.bits, params_.bits == 8 ? 1 : 0, params_.volume,
                    static_cast<float>(65536.0 / params_.rate), frames, out);
}

long OracleStream::LengthUnits() const { return duh_get_length(duh_); }

const char* OracleStream::Title() const { return duh_get_tag(duh_, "TITLE"); }

long OracleStream::PositionUnits() const { return duh_sigrenderer_get_position(renderer_); }

}  // namespace trelkin::testing
