/*
 * Loads a separate copy of DUMB through its one exported table and plays modules with it, giving
 * the bench a baseline free of the plug-in. BareDumb opens the library and registers file access,
 * FindLoader or LoaderFor picks a loader, and a BareModule goes through Load, Start and Render in
 * that order. A BareModule calls through the table inside the library, so it must be destroyed
 * before its BareDumb.
 */
#include "bare_dumb.h"

#include <dlfcn.h>

#include <cstring>

#include "children.h"

namespace trelkin::bench {
namespace {

// The one name that trelkin-bare.so exports: bare_twin.cpp's table.
constexpr const char* kTableName = "trelkinBareApi";
constexpr const char* kFormats[5] = {"duh", "it", "xm", "s3m", "mod"};

BareLoader LoaderAt(const DumbApi& api, int i) {
  BareLoader loader;
  loader.quick = api.quick[i];
  loader.runthrough = api.runthrough[i];
  loader.format = kFormats[i];
  return loader;
}

}  // namespace

std::unique_ptr<BareDumb> BareDumb::Load(const std::string& path, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    *error = std::string("cannot load bare DUMB: ") + dlerror();
    return nullptr;
  }
  const auto* api = static_cast<const DumbApi*>(dlsym(library, kTableName));
  if (!api) {
    *error = path + " does not export " + kTableName;
    dlclose(library);
    return nullptr;
  }
  std::unique_ptr<BareDumb> dumb(new BareDumb);
  dumb->library_ = library;
  dumb->api_ = api;
  api->registerStdfiles();
  return dumb;
}

BareDumb::~BareDumb() {
  // DUMB's own clean-up code lives in the library, so it has to run before the library is closed.
  api_->exit();
  dlclose(library_);
}

bool BareDumb::FindLoader(const char* path, BareLoader* loader) const {
  for (int i = 0; i < 5; ++i) {
    // The probe is a real quick load, dropped at once; when all five refuse, *loader is left
    // untouched.
    if (DUH* duh = api_->quick[i](path)) {
      api_->unload(duh);
      *loader = LoaderAt(*api_, i);
      return true;
    }
  }
  return false;
}

bool BareDumb::LoaderFor(const char* format, BareLoader* loader) const {
  for (int i = 0; i < 5; ++i) {
    if (std::strcmp(kFormats[i], format) == 0) {
      *loader = LoaderAt(*api_, i);
      return true;
    }
  }
  return false;
}

std::string DefaultBarePath() {
  const std::string self = SelfPath();
  // Without a slash, npos + 1 wraps to 0 and the bare file name remains.
  return self.substr(0, self.rfind('/') + 1) + "trelkin-bare.so";
}

BareModule::~BareModule() {
  // The renderer plays from the DUH, so it is ended first.
  if (renderer_) api_.end(renderer_);
  if (duh_) api_.unload(duh_);
}

bool BareModule::Load(const BareLoader& loader, const char* path, bool runthrough) {
  duh_ = (runthrough ? loader.runthrough : loader.quick)(path);
  // The controls are process-wide, and nothing else in this copy of DUMB changes them.
  *api_.resamplingQuality = kQuality;
  *api_.maxToMix = kMaxToMix;
  return duh_ != nullptr;
}

bool BareModule::Start(long pos) {
  if (renderer_) api_.end(renderer_);
  // A failed start stores null here, so the destructor can't end the old renderer twice.
  renderer_ = api_.start(duh_, 0, kChannels, pos);
  if (!renderer_) return false;
  DUMB_IT_SIGRENDERER* it = api_.itView(renderer_);
  api_.setLoopCallback(it, api_.terminate, nullptr);
  api_.setXmSpeedZeroCallback(it, api_.terminate, nullptr);
  return true;
}

long BareModule::Render(void* out, long frames) {
  // The delta is the step per output frame in DUMB's units: 65536 / 44100, about 1.486.
  return api_.render(renderer_, kBits, 0, 1.0f, static_cast<float>(65536.0 / kRate), frames, out);
}

long BareModule::LengthUnits() const { return api_.length(duh_); }

long BareModule::PositionUnits() const { return api_.position(renderer_); }

const char* BareModule::Title() const { return api_.tag(duh_, "TITLE"); }

// 1000 ms gives 65536 and 1 ms gives 65, the fraction dropped.
long MsToUnits(std::int32_t ms) { return static_cast<long>(static_cast<double>(ms) * 65.536); }

}  // namespace trelkin::bench
