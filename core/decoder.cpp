#include "decoder.h"

#include <dumb.h>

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

void EndRenderer() {
  if (state.renderer) {
    duh_end_sigrenderer(state.renderer);
    state.renderer = nullptr;
  }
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
void ArmStop() {
  if (state.settings->loopedPlayback) return;
  DUMB_IT_SIGRENDERER* it = duh_get_it_sigrenderer(state.renderer);
  dumb_it_set_loop_callback(it, dumb_it_callback_terminate, nullptr);
  dumb_it_set_xm_speed_zero_callback(it, dumb_it_callback_terminate, nullptr);
}

// Turns the freshly loaded settings into the output format and DUMB's controls,
// writing the clamped values back into the decoder's copy (never into the store).
void ApplySettings(Settings& s) {
  const std::int32_t defaultRate = SettingFor(&Settings::sampleRate).defaultValue;
  if (s.sampleRate <= 0) s.sampleRate = defaultRate;  // no sound step exists for it
  state.format.delta = static_cast<float>(65536.0 / s.sampleRate);

  const SettingInfo& voices = SettingFor(&Settings::itMaxToMix);
  s.itMaxToMix = ClampTo(s.itMaxToMix, voices.min, voices.max);
  dumb_it_max_to_mix = s.itMaxToMix;

  // Not clamped: a stored volume above 100 amplifies, as the user asked.
  state.format.volume = static_cast<float>(s.volume) * 0.01f;

  const SettingInfo& quality = SettingFor(&Settings::resamplingQuality);
  s.resamplingQuality = ClampTo(s.resamplingQuality, quality.min, quality.max);
  dumb_resampling_quality = s.resamplingQuality;

  state.format.channels = s.mono ? 1 : 2;
  state.format.bits = s.eightBit ? 8 : 16;
}

int StartRenderer(long pos) {
  state.renderer = duh_start_sigrenderer(state.module, 0, state.format.channels, pos);
  if (!state.renderer) return 0;
  ArmStop();
  return 1;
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
  EndRenderer();
  return StartRenderer(0);
}

int Seek(std::int32_t ms) {
  if (!state.module || !state.settings) return -1;
  EndRenderer();
  // Negative times and times past DUMB's 32-bit positions have no defined conversion.
  double units = static_cast<double>(ms) * kMsToUnits;
  if (units < 0.0) units = 0.0;
  constexpr double kMaxUnits = std::numeric_limits<std::int32_t>::max();
  if (units > kMaxUnits) units = kMaxUnits;
  // DUMB reaches a position past the run-through's last seek point by playing the song
  // silently up to it, looping as it goes (the stop is armed only once it is there): up
  // to 9 hours of song, seconds of CPU here and far more on a handheld. Past the end of
  // a song whose length is known, the end is where the seek lands.
  const long length = duh_get_length(state.module);
  if (length > 0 && units > static_cast<double>(length)) units = static_cast<double>(length);
  if (!StartRenderer(static_cast<std::int32_t>(units))) return -1;
  return UnitsToMs(duh_sigrenderer_get_position(state.renderer));
}

int Decode(WaveBlock* block) {
  if (!state.renderer || !block || !block->data) return -1;
  const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(state.format.bits) / 8;
  const std::uint32_t frameBytes = bytesPerSample * static_cast<std::uint32_t>(state.format.channels);
  const std::uint32_t frames = block->length / frameBytes;
  const int unsign = state.format.bits == 8 ? 1 : 0;
  const long n = duh_render(state.renderer, state.format.bits, unsign, state.format.volume,
                            state.format.delta, static_cast<long>(frames), block->data);
  if (n <= 0) return 1;
  block->recorded = frameBytes * static_cast<std::uint32_t>(n);
  return 0;
}

void StopDecode() { EndRenderer(); }

void CloseFile() { UnloadModule(); }

}  // namespace trelkin
