#pragma once
// DUMB driven directly, with exactly the parameters the plug-in hands it by default: the
// limit the plug-in is measured against. Nothing here goes through the plug-in. The copy
// of DUMB is the bench's own, in trelkin-bare.so (see bare_twin.cpp for why it lives in
// a file of its own); the plug-in's copy stays hidden inside trelkin.so.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/dumb_api.h"

namespace trelkin::bench {

using testing::DumbApi;

// The plug-in's defaults: 44100 Hz, 16-bit stereo, cubic resampling, 256 voices.
inline constexpr int kRate = 44100;
inline constexpr int kChannels = 2;
inline constexpr int kBits = 16;
inline constexpr int kQuality = 2;
inline constexpr int kMaxToMix = 256;
inline constexpr int kFrameBytes = kChannels * kBits / 8;
// The player's buffer: 4096 bytes, 1024 frames of 16-bit stereo.
inline constexpr std::size_t kBlockBytes = 4096;
inline constexpr long kBlockFrames = static_cast<long>(kBlockBytes) / kFrameBytes;

// The one DUMB loader that accepts a file. A program that drives DUMB itself knows what
// format it holds, so the bare side pays for no guessing: this is looked up once, before
// any timing, in the plug-in's order (DUH, IT, XM, S3M, MOD), so that both sides load
// the file the same way.
struct BareLoader {
  DUH* (*quick)(const char*) = nullptr;
  DUH* (*runthrough)(const char*) = nullptr;
  const char* format = "";
};

// The bench's DUMB: loaded from trelkin-bare.so, with its file access registered, for
// the object's lifetime; DUMB's process-wide data is released at the end.
class BareDumb {
 public:
  // nullptr with a one-line reason.
  static std::unique_ptr<BareDumb> Load(const std::string& path, std::string* error);
  ~BareDumb();
  BareDumb(const BareDumb&) = delete;
  BareDumb& operator=(const BareDumb&) = delete;

  const DumbApi& api() const { return *api_; }
  // False when no loader takes the file.
  bool FindLoader(const char* path, BareLoader* loader) const;
  // The loader for a format name that FindLoader gave ("it", "xm", ...); false for none.
  bool LoaderFor(const char* format, BareLoader* loader) const;

 private:
  BareDumb() = default;
  void* library_ = nullptr;
  const DumbApi* api_ = nullptr;
};

// Where trelkin-bare.so is looked for: beside the running program.
std::string DefaultBarePath();

// One loaded module and at most one renderer over it.
class BareModule {
 public:
  explicit BareModule(const DumbApi& api) : api_(api) {}
  ~BareModule();
  BareModule(const BareModule&) = delete;
  BareModule& operator=(const BareModule&) = delete;

  bool Load(const BareLoader& loader, const char* path, bool runthrough);
  // Ends the renderer, if any, and starts one at pos (DUMB's units), stopping at the
  // first loop as the plug-in does when songs don't loop.
  bool Start(long pos);
  // Up to frames frames of 16-bit stereo into out; the frames produced.
  long Render(void* out, long frames);

  long LengthUnits() const;
  long PositionUnits() const;
  const char* Title() const;

 private:
  const DumbApi& api_;
  DUH* duh_ = nullptr;
  DUH_SIGRENDERER* renderer_ = nullptr;
};

// DUMB's units (1/65536 s) for a time in ms, converted as the plug-in's Seek converts.
long MsToUnits(std::int32_t ms);

}  // namespace trelkin::bench
