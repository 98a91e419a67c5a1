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

long long FadeUnits() {
  return state.fadeFollows ? static_cast<long long>(state.settings->fadeOut) * kUnitsPerSecond / 1000 : 0;
}

Ending StreamEnding() {
  if (state.settings->loopedPlayback) return {-1, -1};
  const long long length = state.songUnits;
  if (length < 0 || length >= kRunthroughLimit || state.passesCutShort ||
      dumb_it_sd_runthrough_cut_short(duh_get_it_sigdata(state.module)))
    return {kUnknownEnd, kUnknownEnd};
  const long long end = std::min(length + FadeUnits(), kUnknownEnd);
  return {end, std::min(end + kEndMargin, kUnknownEnd)};
}

// DUMB's loop callbacks: a loop-back ends the stream once the last pass is over, unless a
// fade follows; an XM speed zero always does, as the song stops there.
int CountLoopBack(void* data) {
  auto* count = static_cast<LoopCount*>(data);
  if (count->left > 0) --count->left;
  return count->left > 0 || count->playOn ? 0 : 1;
}

int Halt(void* data) {
  static_cast<LoopCount*>(data)->halted = true;
  return 1;
}

void SetCallbacks(DUH_SIGRENDERER* renderer, LoopCount* count) {
  DUMB_IT_SIGRENDERER* it = duh_get_it_sigrenderer(renderer);
  dumb_it_set_loop_callback(it, CountLoopBack, count);
  dumb_it_set_xm_speed_zero_callback(it, Halt, count);
}

// Where a scan of the song stopped.
struct Scan {
  long long units = 0;      // how far it played
  int loopBacks = 0;        // loop-backs on the way
  bool lastPassEnded = false;  // it stopped at the loop-back that ends the last pass
  bool halted = false;         // it stopped at an XM speed zero
  bool failed = false;         // DUMB could not play it (memory ran out)
  bool cutShort = false;       // it stopped at DUMB's limit of work, at a tick
};

// Plays the module from its start without mixing, as the run-through does, through the
// passes until the last one ends, the song stops, limit units have passed, or its work
// passes the limit that DUMB holds a far seek's start to: a crafted file that keeps a
// start busy that long would otherwise do so for every pass.
Scan ScanPasses(long long limit) {
  Scan scan;
  LoopCount count;
  count.left = state.settings->playCount;
  DUH_SIGRENDERER* renderer = duh_start_sigrenderer(state.module, 0, 0, 0);
  if (!renderer) {
    scan.failed = true;
    return scan;
  }
  SetCallbacks(renderer, &count);
  dumb_it_sr_limit_work(duh_get_it_sigrenderer(renderer));
  constexpr long kStep = 30 * kUnitsPerSecond;
  while (scan.units < limit) {
    const long want = static_cast<long>(std::min<long long>(kStep, limit - scan.units));
    const long got = duh_sigrenderer_generate_samples(renderer, 0.0f, 1.0f, want, nullptr);
    scan.units += got;
    if (dumb_it_sr_out_of_memory(duh_get_it_sigrenderer(renderer))) {
      scan.failed = true;
      break;
    }
    if (got < want && dumb_it_sr_work_limit_reached(duh_get_it_sigrenderer(renderer))) {
      scan.cutShort = true;
      break;
    }
    if (got < want) {
      scan.lastPassEnded = count.left == 0 && !count.halted;
      scan.halted = count.halted;
      break;
    }
  }
  scan.loopBacks = state.settings->playCount - count.left;
  duh_end_sigrenderer(renderer);
  return scan;
}

// With the run-through: the end of the last pass, and whether a fade follows; the
// stream's duration in ms. The first pass's end is DUMB's length; later passes take a
// scan, as does a fade (to tell a loop-back from a speed zero). Songs of DUH signals
// other than trackers' have no loop-backs, and play as they are. A run-through that stopped
// short of the first pass's end, and a scan that stops at its limit of work, give the time
// reached (the scan's, or the first pass's if that is further), which is then only a lower
// bound: the stream ends where the passes do, as the loop callbacks count them.
std::int32_t MeasurePasses() {
  const long length = duh_get_length(state.module);
  state.songUnits = length;
  state.fadeFollows = false;
  const Settings& s = *state.settings;
  if (s.loopedPlayback || (s.playCount == 1 && s.fadeOut == 0)) return UnitsToMs(length);  // -1 gives 0
  if (length < 0 || length >= kRunthroughLimit || !duh_get_it_sigdata(state.module) ||
      dumb_it_sd_runthrough_cut_short(duh_get_it_sigdata(state.module)))
    return UnitsToMs(length);
  const Scan scan = ScanPasses(kRunthroughLimit);
  if (scan.failed || (!scan.lastPassEnded && !scan.halted && !scan.cutShort)) {
    state.songUnits = -1;  // longer than the run-through plays
    return 0;
  }
  state.songUnits = scan.cutShort ? std::max<long long>(scan.units, length) : scan.units;
  state.passesCutShort = scan.cutShort;
  state.fadeFollows = scan.lastPassEnded && s.fadeOut > 0;
  // The frames DUMB renders in that time, as it steps by its rounded step a frame: over
  // many passes the step's rounding adds up to milliseconds.
  const auto step = static_cast<long long>(state.format.delta * 65536.0 + 0.5);
  const long long frames = (state.songUnits * 65536 + step - 1) / step;
  const long long fade = state.fadeFollows ? state.format.fadeFrames : 0;
  return static_cast<std::int32_t>(std::min<long long>((frames + fade) * 1000 / s.sampleRate, kMaxUnits));
}

void EndRenderer() {
  if (state.renderer) {
    duh_end_sigrenderer(state.renderer);
    state.renderer = nullptr;
  }
  if (state.scout) {
    duh_end_sigrenderer(state.scout);
    state.scout = nullptr;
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
  state.songUnits = -1;
  state.fadeFollows = false;
  state.passesCutShort = false;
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
  state.format.separation = s.stereoSeparation;
  state.format.fadeFrames = (static_cast<long long>(s.fadeOut) * s.sampleRate + 500) / 1000;
}

// The stereo width as set: each side moves from the middle, M = (L + R) / 2, by the
// separation's share of its distance from it. That is L' = L - t and R' = R + t, with
// t = (1 - s) / 2 (L - R): one product a frame, in floats, which the compiler turns into
// vector arithmetic. Half of t is what is converted back: at most 2^30, so the conversion
// needs no clamp (which costs more than the rest), and the bit that goes is 1/256 of a
// 16-bit step. Narrowing (s <= 1) keeps each side between L and R; widening a mix beyond
// what an int holds wraps, as DUMB's own mix does.
void Separate(int* mix, long frames, std::int32_t percent) {
  const float half = static_cast<float>(100 - percent) / 400.0f;
  for (long i = 0; i < 2 * frames; i += 2) {
    const auto t = static_cast<unsigned>(
                       static_cast<int>(half * (static_cast<float>(mix[i]) - static_cast<float>(mix[i + 1]))))
                   << 1;
    mix[i] = static_cast<int>(static_cast<unsigned>(mix[i]) - t);
    mix[i + 1] = static_cast<int>(static_cast<unsigned>(mix[i + 1]) + t);
  }
}

// The fade from frame `from` of the block on, whose first frame is `done` frames into it:
// the level falls in a straight line from 1 to 0 over its frames.
void Fade(int* mix, long frames, long from, long long done, std::int32_t channels) {
  const long long total = state.format.fadeFrames;
  for (long i = from; i < frames; ++i) {
    const long long left = total - (done + (i - from));
    const long long gain = left <= 0 ? 0 : (left << 16) / total;  // 16.16, at most 1
    for (std::int32_t c = 0; c < channels; ++c) {
      int& v = mix[i * channels + c];
      v = static_cast<int>((static_cast<long long>(v) * gain) >> 16);
    }
  }
}

// DUMB hands each block's mix to this callback after rendering it and before converting
// it (duh_render's own conversion, with its clipping), in a buffer of its own that it
// declares const for analysers only: so the separation and the fade reshape the mix in
// place, and the conversion stays DUMB's.
void ShapeMix(void*, const sample_t* const* samples, int channels, long frames) {
  int* mix = const_cast<int*>(samples[0]);
  if (channels == 2 && state.format.separation != 100) Separate(mix, frames, state.format.separation);
  if (state.fadeFrom >= 0 && state.fadeFrom < frames) {
    Fade(mix, frames, static_cast<long>(state.fadeFrom), std::max(state.fadeDone, 0LL), channels);
  }
}

// A renderer placed at a position, with what its callbacks count, before it replaces the
// running one.
struct Placement {
  DUH_SIGRENDERER* renderer = nullptr;  // none: at the end
  DUH_SIGRENDERER* scout = nullptr;
  LoopCount loops;
  LoopCount scoutLoops;
  long long fadeDone = -1;
};

// A renderer at pos, into *placed, with its callbacks counting the passes left from there
// (unless songs loop for ever). At or past the end of a stream that doesn't loop none is
// needed; past the last pass, it starts that far into the fade. Before that, a scout
// beside it finds where the last pass ends. False when DUMB can't start them.
bool StartRendererAt(long pos, Placement* placed) {
  *placed = Placement{};
  const long long end = StreamEnding().end;
  if (end >= 0 && pos >= end) return true;
  const Settings& s = *state.settings;
  int passed = 0;
  long long lastLoopBack = -1;  // where the last pass ended, when pos is past it
  if (!s.loopedPlayback && pos > 0 && (s.playCount > 1 || s.fadeOut > 0)) {
    // DUMB's length is the first pass's end, and no loop-back comes before it; past it, a
    // scan counts them. It plays the tick at pos too, as DUMB's seek does.
    const long first = duh_get_length(state.module);
    if (first < 0 || pos >= first) {
      const Scan scan = ScanPasses(static_cast<long long>(pos) + 1);
      if (scan.failed) return false;
      if (scan.halted) return true;  // the song stopped before pos: at the end
      // Out of work before pos: the seek lands where the count of the passes got to.
      if (scan.cutShort) pos = static_cast<long>(scan.units);
      else if (scan.lastPassEnded) {
        if (s.fadeOut == 0) return true;
        lastLoopBack = scan.units;
      }
      passed = scan.loopBacks;
    }
  }
  placed->renderer = duh_start_sigrenderer(state.module, 0, state.format.channels, pos);
  if (!placed->renderer) return false;
  if (s.loopedPlayback) return true;
  placed->loops.left = s.playCount - passed;
  // Past the last loop-back the renderer plays on, into the fade, or to be cut where the
  // scout finds it: so that a later pass's end is the looped stream's, cut there. (The
  // first pass's end, with no fade, is where DUMB ends the song, as it always has.)
  const bool cut = s.fadeOut > 0 || s.playCount > 1;
  placed->loops.playOn = cut;
  if (lastLoopBack >= 0) {
    placed->loops.left = 0;
    const double units = static_cast<double>(pos - lastLoopBack);
    placed->fadeDone = static_cast<long long>(units / static_cast<double>(state.format.delta) + 0.5);
  } else if (cut && duh_get_it_sigrenderer(placed->renderer)) {
    placed->scout = duh_start_sigrenderer(state.module, 0, 0, pos);
    if (!placed->scout) {
      duh_end_sigrenderer(placed->renderer);
      placed->renderer = nullptr;
      return false;
    }
    placed->scoutLoops = placed->loops;
    placed->scoutLoops.playOn = false;
  }
  return true;
}

void SetCallbacksUnlessLooped() {
  if (state.settings->loopedPlayback) return;
  SetCallbacks(state.renderer, &state.loops);
  if (state.scout) SetCallbacks(state.scout, &state.scoutLoops);
}

// Ends the running renderer, if any, and plays from the new one (none: at the end).
void ReplaceRenderer(const Placement& placed, bool bySeek) {
  EndRenderer();
  state.renderer = placed.renderer;
  state.scout = placed.scout;
  state.loops = placed.loops;
  state.scoutLoops = placed.scoutLoops;
  state.fadeDone = placed.fadeDone;
  if (state.renderer) {
    SetCallbacksUnlessLooped();
    const bool fades = state.format.fadeFrames > 0 && !state.settings->loopedPlayback;
    if ((state.format.channels == 2 && state.format.separation != 100) || fades) {
      duh_sigrenderer_set_sample_analyser_callback(state.renderer, ShapeMix, nullptr);
    }
  }
  state.atEnd = placed.renderer == nullptr;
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

// Where in a block of frames the last pass ends and the fade begins (0 when it has begun
// already), or -1 when it doesn't end there. The scout renders the block's ticks without
// sound, so that its last loop-back falls on the frame where the renderer's will.
long long FadeStartIn(long frames) {
  if (state.fadeDone >= 0) return 0;
  if (!state.scout) return -1;
  const long got = duh_sigrenderer_generate_samples(state.scout, 0.0f, state.format.delta, frames, nullptr);
  if (got == frames) return -1;
  const bool fades = state.scoutLoops.left == 0 && !state.scoutLoops.halted;
  duh_end_sigrenderer(state.scout);
  state.scout = nullptr;
  return fades ? got : -1;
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
  info->durationMs = MeasurePasses();
  return kSlotSucceeded;
}

int StartDecode() {
  if (!state.module || !state.settings) return kSlotFailed;
  // A player seeks while stopped (or after the end) and then starts: play from there.
  if (state.placedBySeek) return kSlotSucceeded;
  EndRenderer();
  Placement placed;
  if (!StartRendererAt(0, &placed)) return kSlotFailed;
  ReplaceRenderer(placed, false);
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
  Placement placed;
  if (!StartRendererAt(pos, &placed)) return kSeekFailed;
  ReplaceRenderer(placed, true);
  return UnitsToMs(placed.renderer ? duh_sigrenderer_get_position(placed.renderer) : pos);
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
  long wanted = FramesBeforeTheLast(static_cast<long>(frames));
  long long fadeFrom = -1;
  if (state.scout || state.fadeDone >= 0) {
    fadeFrom = FadeStartIn(wanted);
    if (fadeFrom >= 0) {
      // The fade's last frame ends the stream (without a fade, the last loop-back does).
      const long long left = state.format.fadeFrames - std::max(state.fadeDone, 0LL);
      wanted = static_cast<long>(std::min<long long>(wanted, fadeFrom + std::max(left, 0LL)));
      if (wanted == 0) return kDecodeEnd;
    }
  }
  state.fadeFrom = fadeFrom;
  const int unsign = state.format.bits == 8 ? 1 : 0;
  const long n = duh_render(state.renderer, state.format.bits, unsign, state.format.volume, state.format.delta,
                            wanted, target);
  if (fadeFrom >= 0 && n >= fadeFrom) state.fadeDone = std::max(state.fadeDone, 0LL) + (n - fadeFrom);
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
