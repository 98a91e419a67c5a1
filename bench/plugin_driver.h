#pragma once
// The plug-in driven as the player drives it: through the descriptor's slots alone, with
// a 4096-byte buffer per Decode call.

#include <string>

#include "bare_dumb.h"
#include "host_interface.h"

namespace trelkin::bench {

using U16String = std::basic_string<Utf16Char>;

// UTF-8 to the host's UTF-16; empty when the text is not well-formed UTF-8.
U16String ToUtf16(const std::string& utf8);

// Init for its lifetime, Quit at the end: the player's rule for every other slot.
class PluginDriver {
 public:
  explicit PluginDriver(const PluginDescriptor& slots) : slots_(slots) { slots_.Init(); }
  ~PluginDriver() { slots_.Quit(); }
  PluginDriver(const PluginDriver&) = delete;
  PluginDriver& operator=(const PluginDriver&) = delete;

  const PluginDescriptor& slots() const { return slots_; }

  // OpenFile, StartDecode, Decode until the end, StopDecode, CloseFile: one song, as the
  // player plays it. Each block goes to sink(data, bytes). The frames played, or -1.
  template <class Sink>
  long PlayThrough(const Utf16Char* path, Sink&& sink) {
    FileInfo info{};
    if (!slots_.OpenFile(path, &info) || !slots_.StartDecode()) {
      slots_.CloseFile();
      return -1;
    }
    WaveBlock block{buffer_, static_cast<std::uint32_t>(kBlockBytes), 0};
    long bytes = 0;
    int result;
    while ((result = slots_.Decode(&block)) == 0) {
      sink(static_cast<const void*>(buffer_), block.recorded);
      bytes += block.recorded;
    }
    slots_.StopDecode();
    slots_.CloseFile();
    return result == 1 ? bytes / kFrameBytes : -1;
  }

 private:
  const PluginDescriptor& slots_;
  alignas(64) unsigned char buffer_[kBlockBytes];
};

// The same song through bare DUMB: load, start, render 1024-frame blocks until DUMB
// returns none. The frames played, or -1.
template <class Sink>
long BarePlayThrough(const DumbApi& api, const BareLoader& loader, const char* path, void* buffer,
                     Sink&& sink) {
  BareModule module(api);
  if (!module.Load(loader, path, true) || !module.Start(0)) return -1;
  long frames = 0;
  long n;
  while ((n = module.Render(buffer, kBlockFrames)) > 0) {
    sink(static_cast<const void*>(buffer), static_cast<std::size_t>(n) * kFrameBytes);
    frames += n;
  }
  return frames;
}

}  // namespace trelkin::bench
