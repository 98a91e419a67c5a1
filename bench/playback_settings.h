#pragma once
// The playback settings that the comparisons with unmodified DUMB measure one by one:
// what a user picks, on a desktop (the defaults) or to save CPU on a small device (the
// rest). Each takes its own paths through DUMB's mixer (the resampler of its quality, the
// mono or stereo mix, the conversion to 8 or 16 bits). Shared by trelkin-bench and
// trelkin-dllbench.

#include <cstring>
#include <string>
#include <vector>

#include "bare_dumb.h"
#include "settings.h"

namespace trelkin::bench {

struct PlaybackSetting {
  const char* key;    // for --settings
  const char* label;  // the table's row
  int rate;
  int quality;
  bool mono;
  bool eightBit;
  int separation;  // percent; other than 100 the mix is reshaped before conversion
  // Bytes of one output frame.
  int frameBytes() const { return (mono ? 1 : 2) * (eightBit ? 1 : 2); }
};

inline constexpr PlaybackSetting kPlaybackSettings[] = {
    {"default", "cubic, stereo, 44.1 kHz (default)", kRate, kQuality, false, false, 100},
    {"8bit", "8-bit output", kRate, kQuality, false, true, 100},
    {"48000", "48000 Hz", 48000, kQuality, false, false, 100},
    {"22050", "22050 Hz", 22050, kQuality, false, false, 100},
    {"linear", "linear (quality 1)", kRate, 1, false, false, 100},
    {"aliasing", "aliasing (quality 0)", kRate, 0, false, false, 100},
    {"mono", "mono output", kRate, kQuality, true, false, 100},
    {"separation", "stereo separation 50 %", kRate, kQuality, false, false, 50},
};

// The plug-in's defaults with a playback setting's choices: what both benches store for
// it, at the bench's voice limit and full volume, songs not looping.
inline Settings SettingsFor(const PlaybackSetting& p, bool runthrough) {
  Settings s{};
  for (const SettingInfo& info : kSettingTable) s.*info.field = info.defaultValue;
  s.sampleRate = p.rate;
  s.itMaxToMix = kMaxToMix;
  s.volume = 100;
  s.resamplingQuality = p.quality;
  s.initialRunthrough = runthrough ? 1 : 0;
  s.loopedPlayback = 0;
  s.mono = p.mono ? 1 : 0;
  s.eightBit = p.eightBit ? 1 : 0;
  s.stereoSeparation = p.separation;
  return s;
}

// The setting of a key, or nullptr.
inline const PlaybackSetting* FindPlaybackSetting(const std::string& key) {
  for (const PlaybackSetting& s : kPlaybackSettings) {
    if (key == s.key) return &s;
  }
  return nullptr;
}

// The keys of a comma-separated list, appended to keys; the first unknown one in *bad
// (and false) when there is one.
inline bool ParsePlaybackSettings(const std::string& list, std::vector<std::string>* keys, std::string* bad) {
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string s = list.substr(start, end - start);
    if (!FindPlaybackSetting(s)) {
      *bad = s;
      return false;
    }
    keys->push_back(s);
    start = end + 1;
  }
  return true;
}

}  // namespace trelkin::bench
