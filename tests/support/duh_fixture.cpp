/*
 * Gives DUMB a square-wave signal type and writes the files that use it. Once the type is
 * registered, loading such a file runs LoadTone, whose TestTone StartTone copies into a renderer;
 * GenerateTone and CurrentToneSample work from that renderer's position, and EndTone and
 * UnloadTone free the two objects. WriteDuh and LoadTone share one range check and one field
 * order, level before frequency, so they must change together.
 */
#include "duh_fixture.h"

#include <dumb.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace trelkin::testing {
namespace {

constexpr long kMaxLevel = 0x7FFFFF;
// Keeps TestToneValue within 64 bits: a length below 2^31 units puts positions under 2^47, and
// times a frequency below 2^15 that stays under 2^62.
constexpr long kMaxFrequency = 32767;

bool ToneInRange(const TestTone& tone) {
  return tone.level >= 0 && tone.level <= kMaxLevel && tone.frequencyHz >= 1 &&
         tone.frequencyHz <= kMaxFrequency;
}

struct ToneRenderer {
  TestTone tone;
  int nChannels;
  // Where the next frame lies, and where the DUH ends, in 16.16 fixed-point units.
  unsigned long long position;
  unsigned long long end;
};

sigdata_t* LoadTone(DUH* /*duh*/, DUMBFILE* file) {
  TestTone tone;
  tone.level = dumbfile_igetl(file);
  tone.frequencyHz = dumbfile_igetl(file);
  // One check after both reads catches a file that ends in either field.
  if (dumbfile_error(file) || !ToneInRange(tone)) return nullptr;
  return new (std::nothrow) TestTone(tone);
}

sigrenderer_t* StartTone(DUH* duh, sigdata_t* sigdata, int nChannels, long pos) {
  if (nChannels < 1 || pos < 0) return nullptr;
  auto* renderer = new (std::nothrow) ToneRenderer;
  if (!renderer) return nullptr;
  renderer->tone = *static_cast<const TestTone*>(sigdata);
  renderer->nChannels = nChannels;
  renderer->position = static_cast<unsigned long long>(pos) << 16;
  // A negative length is raised to 0 first, since the unsigned cast would turn it into a huge end.
  renderer->end = static_cast<unsigned long long>(std::max(duh_get_length(duh), 0L)) << 16;
  return renderer;
}

long GenerateTone(sigrenderer_t* sigrenderer, float volume, float delta, long size,
                  sample_t** samples) {
  auto* renderer = static_cast<ToneRenderer*>(sigrenderer);
  // The step that duh_sigrenderer_generate_samples() advances its own position by, so
  // that duh_sigrenderer_get_position() and the tone agree frame for frame.
  const auto step = static_cast<unsigned long long>(delta * 65536.0 + 0.5);
  // The step check also guards the division below.
  if (step == 0 || size <= 0 || renderer->position >= renderer->end) return 0;
  // Rounds up, as a frame sounds if it starts before the end: with 100000 left and a step of
  // 65536, (100000 + 65535) / 65536 gives 2 frames.
  const unsigned long long left = (renderer->end - renderer->position + step - 1) / step;
  const long frames =
      static_cast<long>(std::min<unsigned long long>(left, static_cast<unsigned long long>(size)));
  for (long i = 0; i < frames; ++i) {
    // Without a buffer the position still advances, so the call skips frames.
    if (samples) {
      const auto value = static_cast<sample_t>(
          static_cast<float>(TestToneValue(renderer->tone, renderer->position)) * volume);
      // Signals mix into the buffer; duh_render() clears it first.
      for (int c = 0; c < renderer->nChannels; ++c)
        samples[0][i * renderer->nChannels + c] += value;
    }
    renderer->position += step;
  }
  return frames;
}

// Peeks at the tone without moving the position, and overwrites samples where GenerateTone adds to
// them. From the end on it gives silence.
void CurrentToneSample(sigrenderer_t* sigrenderer, float volume, sample_t* samples) {
  const auto* renderer = static_cast<const ToneRenderer*>(sigrenderer);
  const long value =
      renderer->position < renderer->end ? TestToneValue(renderer->tone, renderer->position) : 0;
  for (int c = 0; c < renderer->nChannels; ++c) {
    samples[c] = static_cast<sample_t>(static_cast<float>(value) * volume);
  }
}

void EndTone(sigrenderer_t* sigrenderer) { delete static_cast<ToneRenderer*>(sigrenderer); }

void UnloadTone(sigdata_t* sigdata) { delete static_cast<TestTone*>(sigdata); }

// High byte first, so an id's letters lie in the file in reading order: kTestSignalType is stored
// as T, R, K, T.
void PutBe32(std::vector<unsigned char>& out, unsigned long v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
}

void PutLe32(std::vector<unsigned char>& out, unsigned long v) {
  for (int shift = 0; shift <= 24; shift += 8)
    out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
}

}  // namespace

void RegisterTestSignalType() {
  // DUMB keeps the pointer, so the descriptor must outlive every DUH of the type.
  // Registering a type again only replaces its descriptor with this same one.
  static DUH_SIGTYPE_DESC desc = {
      kTestSignalType, &LoadTone,          &StartTone, nullptr,
      &GenerateTone,   &CurrentToneSample, &EndTone,   &UnloadTone,
  };
  dumb_register_sigtype(&desc);
}

long TestToneValue(const TestTone& tone, unsigned long long positionFixed) {
  // A second is 1 << 32 in 16.16 units, so this counts half cycles.
  const unsigned long long halfCycles =
      (positionFixed * static_cast<unsigned long long>(tone.frequencyHz)) >> 31;
  // At 441 Hz a half cycle lasts 2^31 / 441, about 4869577.4 position units, so position 4869577
  // still gives +level and 4869578 gives -level.
  return halfCycles % 2 == 0 ? tone.level : -tone.level;
}

std::vector<unsigned char> WriteDuh(long lengthUnits, const TestTone& tone) {
  if (lengthUnits < 1 || lengthUnits > 0x7FFFFFFF || !ToneInRange(tone)) return {};
  std::vector<unsigned char> out;
  PutBe32(out, DUH_SIGNATURE);
  PutLe32(out, static_cast<unsigned long>(lengthUnits));
  PutLe32(out, 1);  // signals
  PutBe32(out, static_cast<unsigned long>(kTestSignalType));
  PutLe32(out, static_cast<unsigned long>(tone.level));
  PutLe32(out, static_cast<unsigned long>(tone.frequencyHz));
  return out;
}

bool WriteDuhFile(const std::string& path, long lengthUnits, const TestTone& tone) {
  const std::vector<unsigned char> bytes = WriteDuh(lengthUnits, tone);
  if (bytes.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; data that fail to
  // reach the disk at closing count as a failure too.
  return std::fclose(file) == 0 && written;
}

}  // namespace trelkin::testing
