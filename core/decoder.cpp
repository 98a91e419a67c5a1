#include "decoder.h"

#include <dumb.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "loader_chain.h"
#include "settings_store.h"
#include "text.h"

namespace trelkin {
namespace {

DecoderState state;

constexpr double kMsToUnits = 65.536;
constexpr double kUnitsToMs = 0.0152587890625;  // 1000 / 65536, exact in binary
constexpr long long kUnitsPerSecond = 65536;
constexpr long long kMaxUnits = std::numeric_limits<std::int32_t>::max();

// Where a stream that doesn't loop ends. DUMB ends it itself when the song loops back or
// meets an XM speed-zero command, but only once the renderer has the stop armed: a seek
// that renders past that point on its way (DUMB arms nothing while it seeks) leaves the
// song sitting at speed zero for ever, or wrapped back to its start. And a song whose
// loop DUMB never sees close (pattern loops that never end) plays on for ever. So:
// - playback placed at or past the length that the run-through measured is at its end
//   at once, and no stream plays more than kEndMargin past that length (a margin far
//   above the frame or so by which DUMB's position and its song time can differ);
// - where no length is known (no run-through, or a song longer than the 3 hours that
//   DUMB's run-through measures at most, which then reports exactly 3 hours) long songs
//   still play and seek beyond, and the stream ends a second short of where DUMB's 32-bit
//   positions overflow, 9.1 hours in: as far as any seek reaches.
constexpr long long kRunthroughLimit = 3LL * 60 * 60 * kUnitsPerSecond;
constexpr long long kEndMargin = 2 * kUnitsPerSecond;
constexpr long long kUnknownEnd = kMaxUnits - kUnitsPerSecond;

struct Ending {
  long long end;   // playback placed here or later is at the end; -1: songs loop for ever
  long long last;  // the furthest position a stream plays to; -1 likewise
};

Ending StreamEnding() {
  if (state.settings->loopedPlayback) return {-1, -1};
  const long long length = duh_get_length(state.module);
  if (length < 0 || length >= kRunthroughLimit) return {kUnknownEnd, kUnknownEnd};
  return {length, std::min(length + kEndMargin, kUnknownEnd)};
}

void EndRenderer() {
  if (state.renderer) {
    duh_end_sigrenderer(state.renderer);
    state.renderer = nullptr;
  }
  state.atEnd = false;
  state.placedBySeek = false;
}

void UnloadModule() {
  EndRenderer();  // a renderer refers to its module, so it goes first
  if (state.module) {
    unload_duh(state.module);
    state.module = nullptr;
  }
}

// Unless songs loop for ever, DUMB ends the stream the first time the song loops back
// or an XM module sets the speed to zero. Non-tracker signals give no IT view, and both
// setters accept that and do nothing.
void ArmStop(DUH_SIGRENDERER* renderer) {
  if (state.settings->loopedPlayback) return;
  DUMB_IT_SIGRENDERER* it = duh_get_it_sigrenderer(renderer);
  dumb_it_set_loop_callback(it, dumb_it_callback_terminate, nullptr);
  dumb_it_set_xm_speed_zero_callback(it, dumb_it_callback_terminate, nullptr);
}

// Turns the freshly loaded settings into the output format and DUMB's controls,
// writing the clamped values back into the decoder's copy (never into the store).
void ApplySettings(Settings& s) {
  // DUMB steps through the song by 65536 / rate units a frame, kept in 16.16 fixed point
  // in an int: at 2 Hz and below that step doesn't fit, and at 0 and below none exists.
  constexpr std::int32_t kSlowestRate = 3;
  const std::int32_t defaultRate = SettingFor(&Settings::sampleRate).defaultValue;
  if (s.sampleRate < kSlowestRate) s.sampleRate = defaultRate;
  state.format.delta = static_cast<float>(65536.0 / s.sampleRate);

  const SettingInfo& voices = SettingFor(&Settings::itMaxToMix);
  s.itMaxToMix = ClampTo(s.itMaxToMix, voices.min, voices.max);
  dumb_it_max_to_mix = s.itMaxToMix;

  // A stored volume above 100 amplifies, as the user asked, up to what DUMB's mixer holds:
  // it scales each voice by its volume in 16.16 fixed point shifted left by 12 bits in an
  // int, so volumes from 8 up wrap around, and a voice panned hard to one side gets twice
  // the gain there. Louder, a loud voice would turn into noise instead of clipping (and
  // past some 1.6 million percent DUMB's float-to-int conversion overflows).
  constexpr std::int32_t kLoudestVolume = 399;
  s.volume = ClampTo(s.volume, -kLoudestVolume, kLoudestVolume);
  state.format.volume = static_cast<float>(s.volume) * 0.01f;

  const SettingInfo& quality = SettingFor(&Settings::resamplingQuality);
  s.resamplingQuality = ClampTo(s.resamplingQuality, quality.min, quality.max);
  dumb_resampling_quality = s.resamplingQuality;

  state.format.channels = s.mono ? 1 : 2;
  state.format.bits = s.eightBit ? 8 : 16;
}

// A renderer at pos with the stop armed, into *renderer; at or past the end of a stream
// that doesn't loop none is needed, and *renderer is left empty. False when DUMB can't
// start one.
bool Place(long pos, DUH_SIGRENDERER** renderer) {
  *renderer = nullptr;
  const long long end = StreamEnding().end;
  if (end >= 0 && pos >= end) return true;
  *renderer = duh_start_sigrenderer(state.module, 0, state.format.channels, pos);
  if (!*renderer) return false;
  ArmStop(*renderer);
  return true;
}

// Ends the running renderer, if any, and plays from the placed one (none: at the end).
void Install(DUH_SIGRENDERER* renderer, bool bySeek) {
  EndRenderer();
  state.renderer = renderer;
  state.atEnd = renderer == nullptr;
  state.placedBySeek = bySeek;
}

// Of the frames wanted, those that the renderer may still play before the furthest
// position of a stream that doesn't loop.
long FramesBeforeTheLast(long wanted) {
  const long long last = StreamEnding().last;
  if (last < 0) return wanted;
  const long long left = last - duh_sigrenderer_get_position(state.renderer);
  if (left <= 0) return 0;
  // DUMB advances the position by this step, in 1/65536 units, per frame; the position
  // then ends at most one unit past the last.
  const auto step = static_cast<long long>(state.format.delta * 65536.0 + 0.5);
  return static_cast<long>(std::min<long long>(wanted, left * 65536 / step));
}

}  // namespace

const DecoderState& Decoder() { return state; }

std::int32_t UnitsToMs(long units) {
  return static_cast<std::int32_t>(static_cast<double>(units) * kUnitsToMs);
}

void Init() {
  if (!state.settings) state.settings = new (std::nothrow) Settings;
  if (!state.settings) return;
  ResetToDefaults(*state.settings);
  dumb_register_stdfiles();
}

void Quit() {
  UnloadModule();
  dumb_exit();
  if (state.settings) {
    std::memset(state.settings, 0, sizeof *state.settings);
    delete state.settings;
    state.settings = nullptr;
  }
}

int OpenFile(const Utf16Char* path, FileInfo* info) {
  if (!state.settings) return 0;
  UnloadModule();  // one module at a time; an open always starts from Closed

  Settings& s = *state.settings;
  LoadSettings(s);
  ApplySettings(s);

  if (!path || !info) return 0;
  char narrow[kPathBytes];
  if (!PathToNarrow(path, narrow)) return 0;

  state.module = LoadModule(narrow, s.initialRunthrough ? LoadMode::Runthrough : LoadMode::Quick);
  if (!state.module) return 0;

  info->channels = state.format.channels;
  info->sampleRate = s.sampleRate;
  info->bits = state.format.bits;
  info->fourth = 1;
  info->durationMs = UnitsToMs(duh_get_length(state.module));  // -1 (unknown) gives 0
  return 1;
}

int StartDecode() {
  if (!state.module || !state.settings) return 0;
  // A player seeks while stopped (or after the end) and then starts: play from there.
  if (state.placedBySeek) return 1;
  EndRenderer();
  DUH_SIGRENDERER* renderer = nullptr;
  if (!Place(0, &renderer)) return 0;
  Install(renderer, false);
  return 1;
}

int Seek(std::int32_t ms) {
  if (!state.module || !state.settings) return -1;
  // Negative times and times past DUMB's 32-bit positions have no defined conversion.
  double units = static_cast<double>(ms) * kMsToUnits;
  if (units < 0.0) units = 0.0;
  if (units > static_cast<double>(kMaxUnits)) units = static_cast<double>(kMaxUnits);
  const long pos = static_cast<std::int32_t>(units);
  // The new renderer first, so that when DUMB can't start one the song plays on.
  DUH_SIGRENDERER* renderer = nullptr;
  if (!Place(pos, &renderer)) return -1;
  Install(renderer, true);
  return UnitsToMs(renderer ? duh_sigrenderer_get_position(renderer) : pos);
}

int Decode(WaveBlock* block) {
  if ((!state.renderer && !state.atEnd) || !block || !block->data) return kDecodeNoRenderer;
  state.placedBySeek = false;
  if (state.atEnd) return kDecodeEnd;
  const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(state.format.bits) / 8;
  const std::uint32_t frameBytes = bytesPerSample * static_cast<std::uint32_t>(state.format.channels);
  const std::uint32_t frames = block->length / frameBytes;
  const int unsign = state.format.bits == 8 ? 1 : 0;
  const long n = duh_render(state.renderer, state.format.bits, unsign, state.format.volume,
                            state.format.delta, FramesBeforeTheLast(static_cast<long>(frames)),
                            block->data);
  if (n <= 0) return kDecodeEnd;
  block->recorded = frameBytes * static_cast<std::uint32_t>(n);
  return kDecodePcm;
}

void StopDecode() { EndRenderer(); }

void CloseFile() { UnloadModule(); }

}  // namespace trelkin
