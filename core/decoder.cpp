#include "decoder.h"

#include <dumb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "dumb_failures.h"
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

// Where a stream that doesn't loop ends. DUMB stops it at the first loop back or XM
// speed zero, but only with the stop armed, which a seek's rendering on its way is not,
// and never for loops it can't see close. So playback placed at the measured length or
// past it is at its end at once, and none plays more than kEndMargin beyond it. With no
// length (no run-through, or a song past the run-through's 3-hour cap) the stream ends
// a second before DUMB's 32-bit positions overflow, 9.1 hours in; so too for a song whose
// run-through stopped at its limit of work, whose length is only what it reached.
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
  if (length < 0 || length >= kRunthroughLimit || dumb_it_sd_runthrough_cut_short(duh_get_it_sigdata(state.module)))
    return {kUnknownEnd, kUnknownEnd};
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

// Turns the freshly loaded settings into the output format and DUMB's controls, with
// each value brought into the range playback accepts (the settings table says which and
// why), written back into the decoder's copy (never into the store).
void ApplySettings(Settings& s) {
  for (const SettingInfo& info : kSettingTable) s.*info.field = Playable(info, s.*info.field);
  state.format.delta = static_cast<float>(65536.0 / s.sampleRate);
  dumb_it_max_to_mix = s.itMaxToMix;
  state.format.volume = static_cast<float>(s.volume) * 0.01f;
  dumb_resampling_quality = s.resamplingQuality;
  state.format.channels = s.mono ? 1 : 2;
  state.format.bits = s.eightBit ? 8 : 16;
}

// A renderer at pos with the stop armed, into *renderer; at or past the end of a stream
// that doesn't loop none is needed, and *renderer is left empty. False when DUMB can't
// start one.
bool StartRendererAt(long pos, DUH_SIGRENDERER** renderer) {
  *renderer = nullptr;
  const long long end = StreamEnding().end;
  if (end >= 0 && pos >= end) return true;
  *renderer = duh_start_sigrenderer(state.module, 0, state.format.channels, pos);
  if (!*renderer) return false;
  ArmStop(*renderer);
  return true;
}

// Ends the running renderer, if any, and plays from the new one (none: at the end).
void ReplaceRenderer(DUH_SIGRENDERER* renderer, bool bySeek) {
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
  if (!state.settings) return kSlotFailed;
  UnloadModule();  // one module at a time; an open always starts from Closed

  Settings& s = *state.settings;
  LoadSettings(s);
  ApplySettings(s);

  if (!path || !info) return kSlotFailed;
  char narrow[kPathBytes];
  if (!PathToNarrow(path, narrow)) return kSlotFailed;

  state.module = LoadModule(narrow, s.initialRunthrough ? LoadMode::Runthrough : LoadMode::Quick);
  if (!state.module) return kSlotFailed;

  info->channels = state.format.channels;
  info->sampleRate = s.sampleRate;
  info->bits = state.format.bits;
  info->bitrateKbps = 1;  // a module has no bit rate; the player shows this one
  info->durationMs = UnitsToMs(duh_get_length(state.module));  // -1 (unknown) gives 0
  return kSlotSucceeded;
}

int StartDecode() {
  if (!state.module || !state.settings) return kSlotFailed;
  // A player seeks while stopped (or after the end) and then starts: play from there.
  if (state.placedBySeek) return kSlotSucceeded;
  EndRenderer();
  DUH_SIGRENDERER* renderer = nullptr;
  if (!StartRendererAt(0, &renderer)) return kSlotFailed;
  ReplaceRenderer(renderer, false);
  return kSlotSucceeded;
}

int Seek(std::int32_t ms) {
  if (!state.module || !state.settings) return kSeekFailed;
  // Negative times and times past DUMB's 32-bit positions have no defined conversion.
  double units = static_cast<double>(ms) * kMsToUnits;
  if (units < 0.0) units = 0.0;
  if (units > static_cast<double>(kMaxUnits)) units = static_cast<double>(kMaxUnits);
  const long pos = static_cast<std::int32_t>(units);
  // The new renderer first, so that when DUMB can't start one the song plays on.
  DUH_SIGRENDERER* renderer = nullptr;
  if (!StartRendererAt(pos, &renderer)) return kSeekFailed;
  ReplaceRenderer(renderer, true);
  return UnitsToMs(renderer ? duh_sigrenderer_get_position(renderer) : pos);
}

int Decode(WaveBlock* block) {
  if ((!state.renderer && !state.atEnd) || !block || !block->data) return kDecodeNoRenderer;
  state.placedBySeek = false;
  if (state.atEnd) return kDecodeEnd;
  const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(state.format.bits) / 8;
  const std::uint32_t frameBytes = bytesPerSample * static_cast<std::uint32_t>(state.format.channels);
  // DUMB stores 16-bit samples through a short*, which at an odd address is an unaligned
  // store: on ARMv5 (the Pocket PC's XScale and ARM9) that writes the wrong bytes or
  // faults. A player's buffer at an odd address gets them one byte further on, in its own
  // space, then moved down: the same bytes, at most a frame fewer in the block.
  // (A block with room for just one frame gets it through a frame of our own.)
  auto* out = static_cast<unsigned char*>(block->data);
  const bool odd = bytesPerSample == 2 && (reinterpret_cast<std::uintptr_t>(out) & 1) != 0;
  std::uint32_t frames = block->length / frameBytes;
  unsigned char* target = out;
  std::int16_t oneFrame[2];
  if (odd) {
    frames = (block->length - 1) / frameBytes;
    target = out + 1;
    if (frames == 0 && block->length >= frameBytes) {
      frames = 1;
      target = reinterpret_cast<unsigned char*>(oneFrame);
    }
  }
  const int unsign = state.format.bits == 8 ? 1 : 0;
  const long n = duh_render(state.renderer, state.format.bits, unsign, state.format.volume,
                            state.format.delta, FramesBeforeTheLast(static_cast<long>(frames)),
                            target);
  if (target != out && n > 0) std::memmove(out, target, frameBytes * static_cast<std::uint32_t>(n));
  // Out of memory (no buffer, or a note or click lost on the way): what came is not the
  // song, and the song hasn't ended either, so this is no end of the stream. Playback
  // stops with no renderer, as the player must start it again.
  if (n < 0 || dumb_it_sr_out_of_memory(duh_get_it_sigrenderer(state.renderer))) {
    EndRenderer();
    return kDecodeNoRenderer;
  }
  if (n == 0) return kDecodeEnd;
  block->recorded = frameBytes * static_cast<std::uint32_t>(n);
  return kDecodePcm;
}

void StopDecode() { EndRenderer(); }

void CloseFile() { UnloadModule(); }

}  // namespace trelkin
