#include "oracle.h"

#include <dumb.h>

#include <algorithm>
#include <cctype>

namespace trelkin::testing {
namespace {

std::string Extension(const std::string& path) {
  const auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

DUH* LoadByExtension(const std::string& path, bool runthrough) {
  const std::string ext = Extension(path);
  const char* p = path.c_str();
  if (ext == "duh") return load_duh(p);
  if (ext == "it") return runthrough ? dumb_load_it(p) : dumb_load_it_quick(p);
  if (ext == "xm") return runthrough ? dumb_load_xm(p) : dumb_load_xm_quick(p);
  if (ext == "s3m") return runthrough ? dumb_load_s3m(p) : dumb_load_s3m_quick(p);
  if (ext == "mod") return runthrough ? dumb_load_mod(p) : dumb_load_mod_quick(p);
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
  duh_ = LoadByExtension(path, params.runthrough);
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
