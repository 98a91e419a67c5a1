#include "module_writer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/byte_writer.h"
#include "support/xm_writer.h"

namespace trelkin::testing {
namespace {

// DUMB's TICK_TIME_DIVIDEND: a tick lasts this many units divided by the tempo.
constexpr long long kTickTimeDividend = 65536LL * 60 / (4 * 6);

// Every format gets the same four channels, so that each effect has a column of its own
// and none has to share a cell with another (MOD and XM have one effect per cell).
constexpr int kChannels = 4;
constexpr int kNoteChannel = 0;
constexpr int kFlowChannel = 1;   // B00 / pattern break
constexpr int kSpeedChannel = 2;  // MOD's Fxx speed, XM's F00
constexpr int kTempoChannel = 3;  // MOD's Fxx tempo

// One cycle of a square wave. Looped whole and played at 8363 Hz it sounds at about
// 261 Hz; the note and tuning below give 8363 Hz in every format.
constexpr int kSampleFrames = 32;
constexpr int kSampleLevel = 64;
constexpr unsigned kC5Speed = 8363;
constexpr int kMaxOrders = 64;  // the most patterns that a "M.K." MOD may hold
constexpr int kDefaultTempo = 125;  // what the formats start at, and DUMB plays a tempo of 0 at
constexpr unsigned long kClaimedFrames = 0x7FFFFFF0;  // SampleLengthBeyondFile's length
constexpr std::size_t kItPatternDataLimit = 65535;    // what a pattern's length field counts

// An IT envelope block holds this many nodes, whatever its count byte says.
constexpr int kItEnvelopeSlots = 25;
constexpr int kMaxItEnvelopeNodes = 255;  // what the count byte can say
// Ticks between the envelope's nodes: any rising sequence will do, as all are at 64.
constexpr unsigned kItEnvelopeNodeTicks = 4;
// The default volume, as a volume-column value; the sample's own volume is the same.
constexpr unsigned kFullVolume = 64;

// One frame of the square wave; or, with dc, of the constant full-scale level that
// ItManyLoudVoices plays, so that all its voices add up alike wherever they are.
signed char SampleFrame(int i, bool dc = false) {
  if (dc) return 127;
  return static_cast<signed char>(i < kSampleFrames / 2 ? kSampleLevel : -kSampleLevel);
}

// The flow effect, if any, that ends a pattern on its last played row.
enum class Flow { None, Break, JumpToStart };

Flow FlowAt(const ModuleRecipe& recipe, int order, int row, int storedRows) {
  if (row != recipe.rows - 1) return Flow::None;
  if (recipe.loopBack && order == recipe.orders - 1) return Flow::JumpToStart;
  // A jump ends the pattern too, so a break is only needed where there's no jump.
  if (storedRows > recipe.rows) return Flow::Break;
  return Flow::None;
}

bool NoteAt(const ModuleRecipe& recipe, int row) { return recipe.note && row == 0; }

bool Has(const ModuleRecipe& recipe, Fault fault) { return recipe.fault == fault; }

// NestedPatternLoops: whether a channel's cell starts a pattern loop (E60, SB0) or ends it
// (E6F, SBF). Channel c of the three without the note loops rows 1 to rows - 2 - c.
enum class LoopMark { None, Start, End };
LoopMark LoopMarkAt(const ModuleRecipe& recipe, int channel, int row) {
  if (!Has(recipe, Fault::NestedPatternLoops) || channel == kNoteChannel) return LoopMark::None;
  const int c = channel < kNoteChannel ? channel : channel - 1;
  if (row == 1) return LoopMark::Start;
  if (row == recipe.rows - 2 - c) return LoopMark::End;
  return LoopMark::None;
}

// The rows that each pattern stores and plays: none, for empty patterns.
int StoredRows(const ModuleRecipe& recipe) { return Has(recipe, Fault::EmptyPatterns) ? 0 : recipe.rows; }

unsigned HeaderTempo(const ModuleRecipe& recipe) {
  return Has(recipe, Fault::TempoZero) ? 0 : static_cast<unsigned>(recipe.tempo);
}
bool TinyLoop(const ModuleRecipe& recipe) {
  return Has(recipe, Fault::TinyLoop) || Has(recipe, Fault::TinyPingPongLoop);
}
unsigned long SampleSpeed(const ModuleRecipe& recipe) {
  if (Has(recipe, Fault::SampleSpeedZero)) return 0;
  if (Has(recipe, Fault::SampleSpeedHuge)) return recipe.format == ModuleFormat::S3m ? 0x3FFFFFFF : 0x7FFFFFFF;
  if (recipe.sampleSpeed != 0) return recipe.sampleSpeed;
  return kC5Speed;
}
// The loop: the whole square wave, or for TinyLoop its two frames either side of the step.
unsigned long LoopStart(const ModuleRecipe& recipe) { return TinyLoop(recipe) ? kSampleFrames / 2 - 1 : 0; }
unsigned long LoopEnd(const ModuleRecipe& recipe) { return TinyLoop(recipe) ? kSampleFrames / 2 + 1 : kSampleFrames; }

// ItPackedCutShort's block: the square wave in 9-bit values, least significant bit first,
// each the change from the frame before (the top bit clear: a value, not a new width).
std::vector<unsigned char> PackedSquare() {
  std::vector<unsigned char> bytes;
  unsigned long bits = 0;
  int held = 0;
  int previous = 0;
  for (int i = 0; i < kSampleFrames; ++i) {
    bits |= (static_cast<unsigned long>(SampleFrame(i) - previous) & 0xFF) << held;
    previous = SampleFrame(i);
    for (held += 9; held >= 8; held -= 8, bits >>= 8) bytes.push_back(static_cast<unsigned char>(bits & 0xFF));
  }
  if (held > 0) bytes.push_back(static_cast<unsigned char>(bits & 0xFF));
  return bytes;
}

// ItPacked*: the one compressed block of the packed sample, after its 16-bit length. It
// starts with a value whose top bit asks for a new width (IT 2.14's "method 3": 9 bits
// wide for 8-bit samples, 17 for 16-bit), the width less one in its low byte; 0x..FF
// wraps to a width of 0. Wider widths are then read from the 0xFF bytes that follow.
std::vector<unsigned char> PackedBlock(Fault fault) {
  switch (fault) {
    case Fault::ItPackedCutShort:
      return PackedSquare();
    case Fault::ItPackedWidthZero:
      return {0xFF, 0x01};  // 0x1FF: width (0x1FF + 1) & 0xFF = 0
    case Fault::ItPackedWidthTooWide:
      return {0x27, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // 0x127: 40
    case Fault::ItPacked16WidthZero:
      return {0xFF, 0xFF, 0x01};  // 0x1FFFF
    case Fault::ItPacked16WidthTooWide:
      return {0x27, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // 0x10027
    default:
      return {};
  }
}
bool Packed(const ModuleRecipe& recipe) { return !PackedBlock(recipe.fault).empty(); }
bool NoteOffs(const ModuleRecipe& recipe) {
  return Has(recipe, Fault::ItNoteOffs) || Has(recipe, Fault::ItNoteOffsPingPongSustain) ||
         Has(recipe, Fault::ItNoteOffsRetriggered);
}
bool ReleasedOnce(const ModuleRecipe& recipe) {
  return Has(recipe, Fault::ItSustainLoopReleased) || Has(recipe, Fault::ItPingPongLoopsReleased);
}
bool SustainLooped(const ModuleRecipe& recipe) { return NoteOffs(recipe) || ReleasedOnce(recipe); }
bool NoteOffAt(const ModuleRecipe& recipe, int row) {
  return NoteOffs(recipe) ? row > 0 : ReleasedOnce(recipe) && row == recipe.rows / 2;
}
bool Packed16(const ModuleRecipe& recipe) {
  return Has(recipe, Fault::ItPacked16WidthZero) || Has(recipe, Fault::ItPacked16WidthTooWide);
}

// Impulse Tracker's sample packing, as its compressor writes it and DUMB's decompress8()
// and decompress16() read it. Each block starts at the widest width (9 bits for 8-bit
// samples, 17 for 16-bit), with both running sums at 0. A value of width w < top is the
// low w bits of a signed number; the top width stores a whole sample value, its top bit
// clear. Where a value can't be stored at the current width, a code at that width sets
// another: below 7 bits the value 1 << (w - 1), then the new width in 3 bits (8-bit) or 4
// (16-bit); from 7 bits below the top one of the eight (16-bit: sixteen) values just
// under the largest that w bits hold; at the top width a value with the top bit set.
class ItPacker {
 public:
  explicit ItPacker(bool sixteenBit) : sampleBits_(sixteenBit ? 16 : 8), top_(sampleBits_ + 1) {}

  // Packs the samples, as unsigned values of sampleBits_ bits, into blocks, each a
  // 16-bit length and its bytes; 2.15 packs the change of the change.
  std::vector<unsigned char> Pack(const std::vector<unsigned>& samples, bool it215) {
    const std::size_t blockFrames = sampleBits_ == 8 ? 0x8000 : 0x4000;
    std::vector<unsigned char> out;
    for (std::size_t start = 0; start < samples.size(); start += blockFrames) {
      bytes_.clear();
      bitCount_ = 0;
      width_ = top_;
      int last = 0, lastDelta = 0;
      const std::size_t end = std::min(samples.size(), start + blockFrames);
      for (std::size_t i = start; i < end; ++i) {
        const int value = Signed(samples[i]);
        const int delta = Signed(static_cast<unsigned>(value - last));
        Put(it215 ? Signed(static_cast<unsigned>(delta - lastDelta)) : delta);
        last = value;
        lastDelta = delta;
      }
      out.push_back(static_cast<unsigned char>(bytes_.size() & 0xFF));
      out.push_back(static_cast<unsigned char>(bytes_.size() >> 8));
      out.insert(out.end(), bytes_.begin(), bytes_.end());
    }
    return out;
  }

 private:
  // The number, wrapped to a signed sample of sampleBits_ bits.
  int Signed(unsigned v) const {
    const unsigned mask = (1u << sampleBits_) - 1, sign = 1u << (sampleBits_ - 1);
    v &= mask;
    return v & sign ? static_cast<int>(v) - static_cast<int>(mask + 1) : static_cast<int>(v);
  }
  // Just below the codes that change the width from w, 7 <= w < top_: they straddle the
  // largest positive number of w bits.
  unsigned Border(int w) const { return ((1u << (w - 1)) - 1) - static_cast<unsigned>(sampleBits_ / 2); }
  // Whether the code at width w that stores v would be read as a change of width instead.
  bool IsWidthCode(unsigned code, int w) const {
    if (w < 7) return code == 1u << (w - 1);
    if (w < top_) return code > Border(w) && code <= Border(w) + static_cast<unsigned>(sampleBits_);
    return false;
  }
  // Whether width w stores v: as a signed number of w bits, not mistaken for a width code.
  bool Fits(int v, int w) const {
    if (w == top_) return true;
    if (v < -(1 << (w - 1)) || v >= (1 << (w - 1))) return false;
    return !IsWidthCode(static_cast<unsigned>(v) & ((1u << w) - 1), w);
  }
  void Bits(unsigned value, int count) {
    for (int i = 0; i < count; ++i, ++bitCount_) {
      if (bitCount_ % 8 == 0) bytes_.push_back(0);
      if (value >> i & 1) bytes_.back() |= static_cast<unsigned char>(1u << (bitCount_ % 8));
    }
  }
  void SetWidth(int w) {
    // Below the top width, the code counts the widths 1.. up, skipping the current one.
    const unsigned step = static_cast<unsigned>(w < width_ ? w : w - 1);
    if (width_ < 7) {
      Bits(1u << (width_ - 1), width_);
      Bits(step - 1, sampleBits_ == 8 ? 3 : 4);
    } else if (width_ < top_) {
      Bits(Border(width_) + step, width_);
    } else {
      Bits((1u << sampleBits_) | static_cast<unsigned>(w - 1), width_);
    }
    width_ = w;
  }
  // A value at the narrowest width that stores it.
  void Put(int v) {
    int w = 1;
    while (!Fits(v, w)) ++w;
    if (w != width_) SetWidth(w);
    // At the top width the top bit stays clear: the value is the sample's own bits.
    const int stored = width_ == top_ ? sampleBits_ : width_;
    Bits(static_cast<unsigned>(v) & ((1u << stored) - 1), width_);
  }

  const int sampleBits_;
  const int top_;
  std::vector<unsigned char> bytes_;
  long bitCount_ = 0;
  int width_ = 0;
};

// XmLong16BitSample's length, in frames.
constexpr unsigned long kLong16BitFrames = 40000;
// What DUMB's XM reader holds a packed pattern in, per channel.
constexpr std::size_t kXmPatternBytesPerChannel = 1280;
// CutInSampleData: the frames of the sample that the file still holds.
constexpr std::size_t kFramesLeftOfTheCut = 20;

// CutInPatternData: whether the file ends in this order's pattern, the last one.
bool CutInPattern(const ModuleRecipe& recipe, int order) {
  return Has(recipe, Fault::CutInPatternData) && order == recipe.orders - 1;
}
bool LengthField(const ModuleRecipe& recipe) {
  return Has(recipe, Fault::SampleLengthField) || Has(recipe, Fault::SampleLengthFieldUnlooped);
}
unsigned long SampleFrames(const ModuleRecipe& recipe) {
  if (LengthField(recipe)) return recipe.claimedLength & 0xFFFFFFFFul;
  return Has(recipe, Fault::SampleLengthBeyondFile) ? kClaimedFrames : kSampleFrames;
}
// DUMB drops what follows a sample's loop unread, so a length claimed past the end of the
// file only reaches the sample reader when the loop is off.
bool SampleLooped(const ModuleRecipe& recipe) {
  return !Has(recipe, Fault::SampleLengthBeyondFile) && !Has(recipe, Fault::SampleLengthFieldUnlooped);
}
// ItManyPackedSamples: the samples besides the square wave, and the zeros their data lie in.
constexpr int kExtraPackedSamples = 255;
constexpr std::size_t kPackedZeros = 64 * 1024;

bool SpeedZeroAt(const ModuleRecipe& recipe, int order, int row) {
  return recipe.xmSpeedZero && order == recipe.orders - 1 && row == recipe.rows - 1;
}

int MaxRows(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::Mod:
    case ModuleFormat::S3m:
      return 64;
    case ModuleFormat::Xm:
      return 256;
    case ModuleFormat::It:
      return 200;
  }
  return 0;
}

// ProTracker: 20-byte title, 31 sample headers (15 in the old layout), order list,
// "M.K." (none in the old layout), 64-row patterns of
// four 4-byte cells, then the sample data. Big-endian, lengths in words.
std::vector<unsigned char> WriteMod(const ModuleRecipe& recipe, std::size_t& cutAt) {
  constexpr int kRows = 64;
  ByteWriter out;
  out.Text(recipe.title, 20);
  const bool fifteen = Has(recipe, Fault::ModFifteenSamples);
  for (int i = 0; i < (fifteen ? 15 : 31); ++i) {
    if (i == 0) {
      out.Text("square", 22);
      out.Be16(Has(recipe, Fault::SampleLengthField) ? 0xFFFF : kSampleFrames / 2);  // length
      out.U8(0);                    // finetune
      out.U8(64);                   // volume
      out.Be16(0);                  // repeat start
      out.Be16(kSampleFrames / 2);  // repeat length: the whole sample
    } else {
      // An empty slot, with ProTracker's one-word repeat that means "no loop".
      out.Text("", 22);
      out.Be16(0);
      out.U8(0);
      out.U8(0);
      out.Be16(0);
      out.Be16(1);
    }
  }
  out.U8(static_cast<unsigned>(recipe.orders));
  out.U8(0);  // restart position
  // DUMB counts the patterns from all 128 entries, so the unused ones must stay 0. FLT8's
  // orders count four-channel halves, two to a pattern.
  const bool flt8 = Has(recipe, Fault::ModFlt8);
  const unsigned halves = flt8 ? 2 : 1;
  for (int i = 0; i < 128; ++i) out.U8(i < recipe.orders ? halves * static_cast<unsigned>(i) : 0);
  if (!fifteen) out.Text(flt8 ? "FLT8" : "M.K.", 4);

  const auto cell = [&out](unsigned sample, unsigned period, unsigned effect, unsigned param) {
    out.U8((sample & 0xF0) | ((period >> 8) & 0x0F));
    out.U8(period & 0xFF);
    out.U8(((sample & 0x0F) << 4) | (effect & 0x0F));
    out.U8(param);
  };
  for (int order = 0; order < recipe.orders; ++order) {
    for (int row = 0; row < kRows; ++row) {
      for (int channel = 0; channel < kChannels; ++channel) {
        if (channel == kFlowChannel && row == recipe.rows - 1 && CutInPattern(recipe, order))
          cutAt = out.Size() + 2;  // in the flow effect's cell, before its effect
        if (channel == kNoteChannel && NoteAt(recipe, row)) {
          cell(1, 428, 0, 0);  // period 428: C-2, which DUMB plays at 8363 Hz
        } else if (channel == kFlowChannel &&
                   FlowAt(recipe, order, row, kRows) == Flow::JumpToStart) {
          cell(0, 0, 0xB, 0x00);
        } else if (channel == kFlowChannel && FlowAt(recipe, order, row, kRows) == Flow::Break) {
          cell(0, 0, 0xD, 0x00);
        } else if (LoopMarkAt(recipe, channel, row) != LoopMark::None) {
          cell(0, 0, 0xE, LoopMarkAt(recipe, channel, row) == LoopMark::Start ? 0x60 : 0x6F);
        } else if (channel == kSpeedChannel && row == 0 && recipe.speed != 6) {
          cell(0, 0, 0xF, static_cast<unsigned>(recipe.speed));  // below 0x20: speed
        } else if (channel == kTempoChannel && row == 0 && recipe.tempo != 125) {
          cell(0, 0, 0xF, static_cast<unsigned>(recipe.tempo));  // 0x20 and up: tempo
        } else {
          cell(0, 0, 0, 0);
        }
      }
    }
    if (flt8) out.Zeros(kRows * kChannels * 4);  // the pattern's silent second half
  }
  for (int i = 0; i < kSampleFrames; ++i) out.U8(static_cast<unsigned char>(SampleFrame(i)));
  return out.Take();
}

// ScreamTracker 3: 96-byte header, order list, parapointers (offsets / 16) to the
// instrument and the patterns, each 16-byte aligned; patterns always hold 64 packed rows.
std::vector<unsigned char> WriteS3m(const ModuleRecipe& recipe, std::size_t& cutAt) {
  constexpr int kRows = 64;
  ByteWriter out;
  out.Text(recipe.title, 28);
  out.U8(0x1A);
  out.U8(16);  // type: ST3 module
  out.Zeros(2);
  // ST3 keeps the order count even, padding with 255 ("end of song"), which DUMB treats
  // like the end of the list.
  const int storedOrders = recipe.orders + (recipe.orders % 2);
  const bool adlib = Has(recipe, Fault::S3mAdlibInstrument);
  out.Le16(static_cast<unsigned>(storedOrders));
  out.Le16(adlib ? 2 : 1);                       // instruments
  out.Le16(static_cast<unsigned>(recipe.orders));  // patterns
  out.Le16(0);                                   // flags
  out.Le16(0x1320);                              // created with ST 3.20
  out.Le16(2);                                   // samples are unsigned
  out.Text("SCRM", 4);
  out.U8(64);  // global volume
  out.U8(static_cast<unsigned>(recipe.speed));
  out.U8(HeaderTempo(recipe));
  out.U8(0x80 | 48);  // stereo, master volume 48
  out.U8(0);          // GUS click removal
  out.U8(0);          // no channel pan table follows
  out.Zeros(8);
  out.Le16(0);  // no special data
  // Channels 1-4 as left, right, left, right; the other 28 unused.
  for (int i = 0; i < 32; ++i) {
    static const unsigned kUsed[kChannels] = {0, 8, 1, 9};
    out.U8(i < kChannels ? kUsed[i] : 255);
  }
  for (int i = 0; i < storedOrders; ++i)
    out.U8(i < recipe.orders && !(i == 0 && Has(recipe, Fault::NoPlayableOrder)) ? static_cast<unsigned>(i) : 255);
  const std::size_t instrumentPointer = out.Size();
  out.Le16(0);
  if (adlib) out.Le16(0);
  const std::size_t patternPointers = out.Size();
  for (int i = 0; i < recipe.orders; ++i) out.Le16(0);

  out.AlignTo(16);
  out.SetLe16(instrumentPointer, static_cast<unsigned>(out.Size() >> 4));
  out.U8(1);  // PCM sample
  out.Text("square.smp", 12);
  const std::size_t memseg = out.Size();  // the data's parapointer: high byte, then low word
  out.U8(0);
  out.Le16(0);
  out.Le32(SampleFrames(recipe));  // length
  out.Le32(LoopStart(recipe));
  out.Le32(LoopEnd(recipe));
  out.U8(64);                      // volume
  out.U8(0);                       // reserved
  out.U8(0);                       // not packed
  out.U8(SampleLooped(recipe) ? 1 : 0);  // looped (or not), mono, 8-bit
  out.Le32(SampleSpeed(recipe));   // DUMB doubles it, and plays C-4 at half of that: 8363 Hz
  out.Zeros(12);
  out.Text("square", 28);
  out.Text("SCRS", 4);
  if (adlib) {
    // ScreamTracker's AdLib instrument record: the FM settings where a sample's fields
    // would be, and "SCRI".
    out.AlignTo(16);
    out.SetLe16(instrumentPointer + 2, static_cast<unsigned>(out.Size() >> 4));
    out.U8(2);  // AdLib melody
    out.Text("organ.ins", 12);
    out.Zeros(3);
    for (const unsigned reg : {0x01u, 0x01u, 0x8Fu, 0x06u, 0xF2u, 0xF2u, 0x53u, 0x74u, 0x00u, 0x00u, 0x08u, 0x00u})
      out.U8(reg);  // the operators' registers, then feedback
    out.U8(63);     // volume
    out.U8(0);      // disk
    out.Zeros(2);
    out.Le32(kC5Speed);
    out.Zeros(12);
    out.Text("organ", 28);
    out.Text("SCRI", 4);
  }

  for (int order = 0; order < recipe.orders; ++order) {
    out.AlignTo(16);
    out.SetLe16(patternPointers + 2 * static_cast<std::size_t>(order),
                static_cast<unsigned>(out.Size() >> 4));
    const std::size_t start = out.Size();
    out.Le16(0);
    const int storedRows = Has(recipe, Fault::S3mShortPatterns) ? recipe.rows : kRows;
    for (int row = 0; row < storedRows; ++row) {
      if (NoteAt(recipe, row)) {
        out.U8(0x20 | kNoteChannel);  // note and instrument follow
        out.U8(0x40);                 // C-4
        out.U8(1);
      }
      for (int channel = 0; channel < kChannels; ++channel) {
        const LoopMark mark = row < recipe.rows ? LoopMarkAt(recipe, channel, row) : LoopMark::None;
        if (mark == LoopMark::None) continue;
        out.U8(0x80 | static_cast<unsigned>(channel));
        out.U8(19);  // Sxx
        out.U8(mark == LoopMark::Start ? 0xB0 : 0xBF);
      }
      const Flow flow = FlowAt(recipe, order, row, kRows);
      if (flow != Flow::None) {
        out.U8(0x80 | kFlowChannel);                 // effect and parameter follow
        if (CutInPattern(recipe, order)) cutAt = out.Size();
        out.U8(flow == Flow::JumpToStart ? 2 : 3);  // Bxx, Cxx
        out.U8(0);
      }
      out.U8(0);  // end of row
    }
    // The length covers the length field itself, as ST3 writes it.
    out.SetLe16(start, static_cast<unsigned>(out.Size() - start));
  }

  out.AlignTo(16);
  const std::size_t data = out.Size() >> 4;
  out.SetU8(memseg, static_cast<unsigned>(data >> 16));
  out.SetLe16(memseg + 1, static_cast<unsigned>(data & 0xFFFF));
  for (int i = 0; i < kSampleFrames; ++i) out.U8(static_cast<unsigned char>(SampleFrame(i)) ^ 0x80);
  return out.Take();
}

// FastTracker II: header, 256-byte order table, packed patterns, then one instrument
// holding one sample whose 8-bit data are stored as deltas (support/xm_writer.h).
std::vector<unsigned char> WriteXm(const ModuleRecipe& recipe, std::size_t& cutAt) {
  ByteWriter out;
  XmHeader header;
  header.title = recipe.title;
  header.tracker = "trelkin tests";
  header.channels = kChannels;
  header.patterns = static_cast<unsigned>(recipe.orders);
  header.instruments = 1;
  header.speed = static_cast<unsigned>(recipe.speed);
  header.tempo = HeaderTempo(recipe);
  for (int i = 0; i < recipe.orders; ++i) header.orders.push_back(static_cast<unsigned>(i));
  WriteXmHeader(out, header);

  for (int order = 0; order < recipe.orders; ++order) {
    const bool cut = order == 0 && Has(recipe, Fault::XmPatternCutShort);
    const int storedRows = cut ? MaxRows(ModuleFormat::Xm) : StoredRows(recipe);
    ByteWriter data;
    std::size_t cutInData = 0;
    for (int row = 0; row < std::min(storedRows, recipe.rows); ++row) {
      if (row == recipe.rows / 2 && CutInPattern(recipe, order)) cutInData = data.Size();
      for (int channel = 0; channel < kChannels; ++channel) {
        const Flow flow = FlowAt(recipe, order, row, storedRows);
        XmCell cell;
        if (channel == kNoteChannel && NoteAt(recipe, row)) {
          cell.note = 49;  // C-4, which plays at the sample's 8363 Hz
          cell.instrument = 1;
        } else if (channel == kNoteChannel && row == 1 &&
                   Has(recipe, Fault::XmKeyOffForeignInstrument)) {
          cell.note = kXmKeyOff;
          cell.instrument = 2;  // an instrument that the module doesn't have
        } else if (channel == kFlowChannel && flow != Flow::None) {
          cell.effect = flow == Flow::JumpToStart ? 0x0B : 0x0D;  // B00, D00
        } else if (LoopMarkAt(recipe, channel, row) != LoopMark::None) {
          cell.effect = 0x0E;
          cell.param = LoopMarkAt(recipe, channel, row) == LoopMark::Start ? 0x60 : 0x6F;
        } else if (channel == kSpeedChannel && SpeedZeroAt(recipe, order, row)) {
          cell.effect = 0x0F;  // F00
        }
        PackXmCell(data, cell);
      }
    }
    if (cut) {
      // The rows that the break skips, in unpacked events (five bytes, all zero) and
      // packed ones naming every field (six), as many of each as make the data end one
      // byte short of the reader's buffer, where the last event's mask promises five.
      const std::size_t full = kXmPatternBytesPerChannel * kChannels;
      const std::size_t events = static_cast<std::size_t>(storedRows - recipe.rows) * kChannels - 1;
      const std::size_t bytes = full - 1 - data.Size();
      const std::size_t six = bytes - 5 * events;
      for (std::size_t i = 0; i < events; ++i) {
        if (i < six) data.U8(0x80 | 0x1F);
        data.Zeros(5);
      }
      data.U8(0x80 | 0x1F);
    }
    if (CutInPattern(recipe, order)) cutAt = out.Size() + 9 + cutInData;  // after the pattern's header
    WriteXmPattern(out, static_cast<unsigned>(storedRows), data);
  }

  const bool wide = Has(recipe, Fault::XmLong16BitSample);
  XmInstrument instrument;
  instrument.name = "square";
  instrument.length = wide ? 2 * kLong16BitFrames : SampleFrames(recipe);
  instrument.loopLength = wide ? instrument.length : kSampleFrames;
  instrument.looped = SampleLooped(recipe);
  instrument.sixteenBit = wide;
  WriteXmInstrument(out, instrument);  // relative note 0: C-4 at 8363 Hz
  if (wide) {
    for (unsigned long i = 0; i < kLong16BitFrames; ++i) out.Le16(0xFFFF);  // -1 each frame
    return out.Take();
  }
  std::vector<signed char> frames;
  for (int i = 0; i < kSampleFrames; ++i) frames.push_back(SampleFrame(i));
  WriteXmSampleData(out, frames);
  return out.Take();
}

// An IT envelope block: flags, node count, loop and sustain loop bounds, then always room
// for 25 nodes of three bytes (level, then the tick as a 16-bit word) and a pad byte. The
// count is stored as given, even where it claims more nodes than there are slots.
void WriteItEnvelope(ByteWriter& out, bool on, int declaredNodes) {
  out.U8(on ? 0x01 : 0x00);
  out.U8(static_cast<unsigned>(declaredNodes));
  out.Zeros(4);  // loop and sustain loop from node 0 to node 0, both off
  const int written = std::min(declaredNodes, kItEnvelopeSlots);
  for (int i = 0; i < written; ++i) {
    // Flat at full level, so that the envelope changes nothing that can be heard.
    out.U8(kFullVolume);
    out.Le16(static_cast<unsigned>(i) * kItEnvelopeNodeTicks);
  }
  out.Zeros(3 * static_cast<std::size_t>(kItEnvelopeSlots - written));
  out.U8(0);
}

// An IT instrument in the new (IT 2.00 and later) 554-byte layout: every note plays the
// one sample at its own pitch, at full volume, without fade-out, filter or panning of
// its own, so that the module sounds as it does in sample mode. Only the volume
// envelope is on, with the node count asked for.
// With keepPlaying, the new note action is "continue" instead: a note left playing
// when the next one starts goes on in the background.
void WriteItInstrument(ByteWriter& out, int envelopeNodes, bool keepPlaying) {
  out.Text("IMPI", 4);
  out.Text("square.iti", 12);
  out.U8(0);    // the file name's terminator
  out.U8(keepPlaying ? 1 : 0);  // new note action: cut, as sample mode does, or continue
  out.U8(0);    // duplicate check: off
  out.U8(0);    // duplicate check action: cut
  out.Le16(0);  // fade-out: none, so the note lasts past the envelope's end
  out.U8(0);    // pitch-pan separation: none
  out.U8(60);   // pitch-pan centre: C-5
  out.U8(128);  // global volume: full
  out.U8(128 | 32);  // default panning, with bit 7 set: not used
  out.U8(0);         // random volume variation: none
  out.U8(0);         // random panning variation: none
  out.Le16(0);       // tracker version: only kept in instrument files
  out.U8(1);         // samples: likewise
  out.U8(0);         // unused
  out.Text("square", 26);
  out.U8(0);  // filter cutoff, bit 7 clear: not used
  out.U8(0);  // filter resonance, likewise
  out.U8(0);  // MIDI channel: none
  out.U8(0);  // MIDI program
  out.Le16(0);  // MIDI bank
  for (unsigned note = 0; note < 120; ++note) {
    out.U8(note);  // the note itself
    out.U8(1);     // played with sample 1
  }
  WriteItEnvelope(out, true, envelopeNodes);   // volume
  WriteItEnvelope(out, false, 0);              // panning
  WriteItEnvelope(out, false, 0);              // pitch
  out.Zeros(4);  // unused
}

// Impulse Tracker: 192-byte header, order list, 32-bit offsets to the instrument (in
// instrument mode), to the one sample header and to the patterns, then those in the
// same order, packed patterns, and last the sample data.
std::vector<unsigned char> WriteIt(const ModuleRecipe& recipe, std::size_t& cutAt) {
  const bool loud = Has(recipe, Fault::ItManyLoudVoices);
  const bool instruments = recipe.itEnvelopeNodes >= 0 || loud;
  const bool packed = recipe.itSample.frames > 0 && recipe.itSample.packing != ItSampleShape::Packing::None;
  const bool it215 = recipe.itSample.frames > 0 && recipe.itSample.packing == ItSampleShape::Packing::It215;
  ByteWriter out;
  out.Text("IMPM", 4);
  out.Text(recipe.title, 26);
  out.U8(4);   // row highlight: beat
  out.U8(16);  // row highlight: measure
  // Impulse Tracker ends its order list with 255, and counts it.
  out.Le16(static_cast<unsigned>(recipe.orders + 1));
  out.Le16(instruments ? 1 : 0);                 // instruments
  const bool manyPacked = Has(recipe, Fault::ItManyPackedSamples);
  const int extraSamples = manyPacked ? kExtraPackedSamples : 0;
  out.Le16(static_cast<unsigned>(1 + extraSamples));  // samples
  out.Le16(static_cast<unsigned>(recipe.orders));  // patterns
  out.Le16(0x0214);                              // created with IT 2.14
  out.Le16(it215 ? 0x0215 : 0x0214);             // compatible with: 2.15 packs as 2.15 did
  out.Le16(0x01 | 0x08 | (instruments ? 0x04 : 0));  // stereo, linear slides, instruments
  out.Le16(0);                                   // no message, no MIDI configuration
  out.U8(128);                                   // global volume
  out.U8(loud ? 128 : 48);                       // mixing volume
  out.U8(static_cast<unsigned>(recipe.speed));
  out.U8(HeaderTempo(recipe));
  out.U8(128);  // panning separation
  out.U8(0);    // pitch wheel depth
  out.Le16(0);  // message length
  out.Le32(0);  // message offset
  out.Le32(0);  // reserved
  // Our channels panned to the centre (or hard right, where a voice gets twice the
  // gain); the rest disabled.
  for (int i = 0; i < 64; ++i) out.U8(i < kChannels ? (loud ? 64 : 32) : 32 | 128);
  for (int i = 0; i < 64; ++i) out.U8(64);
  for (int i = 0; i < recipe.orders; ++i)
    out.U8(i == 0 && Has(recipe, Fault::NoPlayableOrder) ? 255 : static_cast<unsigned>(i));
  out.U8(255);
  const std::size_t instrumentOffset = out.Size();
  if (instruments) out.Le32(0);
  const std::size_t sampleOffset = out.Size();
  out.Le32(0);
  const std::size_t extraSampleOffsets = out.Size();
  for (int i = 0; i < extraSamples; ++i) out.Le32(0);
  const std::size_t patternOffsets = out.Size();
  for (int i = 0; i < recipe.orders; ++i) out.Le32(0);

  if (instruments) {
    out.SetLe32(instrumentOffset, out.Size());
    WriteItInstrument(out, std::max(recipe.itEnvelopeNodes, 0), loud);
  }
  const ItSampleShape& shape = recipe.itSample;
  const bool shaped = shape.frames > 0;
  out.SetLe32(sampleOffset, out.Size());
  out.Text("IMPS", 4);
  out.Text("square.smp", 12);
  out.U8(0);            // the file name's terminator
  out.U8(64);  // global volume
  if (shaped) {
    using Loop = ItSampleShape::Loop;
    out.U8(0x01 | (shape.sixteenBit ? 0x02 : 0) | (shape.stereo ? 0x04 : 0) | (packed ? 0x08 : 0) |
           (shape.loop != Loop::Off ? 0x10 : 0) |
           (shape.loop == Loop::PingPong ? 0x40 : 0));
  } else {
    // Present, 8-bit, mono, looped; or also packed and stereo, or packed and maybe 16-bit;
    // the loop may be ping-pong.
    out.U8(0x01 | (SampleLooped(recipe) ? 0x10 : 0) |
           (Has(recipe, Fault::ItPackedStereoSample) ? 0x08 | 0x04 : 0) |
           (Packed(recipe) ? 0x08 : 0) | (Packed16(recipe) ? 0x02 : 0) |
           (Has(recipe, Fault::TinyPingPongLoop) || Has(recipe, Fault::ItPingPongLoopsReleased) ? 0x40 : 0) |
           (SustainLooped(recipe) ? 0x20 : 0) |
           (Has(recipe, Fault::ItNoteOffsPingPongSustain) || Has(recipe, Fault::ItPingPongLoopsReleased) ? 0x80
                                                                                                       : 0));
  }
  out.U8(64);  // volume
  out.Text("square", 26);
  out.U8(it215 ? 0x01 | 0x04 : 0x01);  // signed samples; IT 2.15's deltas of deltas
  out.U8(32);               // default panning, not used
  out.Le32(shaped ? static_cast<unsigned long>(shape.frames) : SampleFrames(recipe));  // length
  out.Le32(shaped ? static_cast<unsigned long>(shape.loopStart) : LoopStart(recipe));
  out.Le32(shaped ? static_cast<unsigned long>(shape.loopEnd) : LoopEnd(recipe));
  out.Le32(shaped ? shape.c5Speed : SampleSpeed(recipe));
  out.Le32(ReleasedOnce(recipe) ? kSampleFrames / 4 : 0);  // sustain loop start
  out.Le32(ReleasedOnce(recipe) ? kSampleFrames * 3 / 4 : NoteOffs(recipe) ? LoopEnd(recipe) : 0);  // end
  const std::size_t dataPointer = out.Size();
  out.Le32(0);
  out.Zeros(4);  // no vibrato
  std::vector<std::size_t> extraDataPointers;
  for (int i = 0; i < extraSamples; ++i) {
    out.SetLe32(extraSampleOffsets + 4 * static_cast<std::size_t>(i), out.Size());
    out.Text("IMPS", 4);
    out.Text("zeros.smp", 12);
    out.U8(0);
    out.U8(64);                  // global volume
    out.U8(0x01 | 0x02 | 0x08);  // present, 16-bit, packed, no loop
    out.U8(64);                  // volume
    out.Text("zeros", 26);
    out.U8(0x01);  // signed samples
    out.U8(32);    // default panning, not used
    out.Le32(kClaimedFrames);
    out.Zeros(8);  // no loop
    out.Le32(kC5Speed);
    out.Zeros(8);  // no sustain loop
    extraDataPointers.push_back(out.Size());
    out.Le32(0);
    out.Zeros(4);  // no vibrato
  }

  for (int order = 0; order < recipe.orders; ++order) {
    out.SetLe32(patternOffsets + 4 * static_cast<std::size_t>(order), out.Size());
    const std::size_t lengthField = out.Size();
    out.Le16(0);
    out.Le16(static_cast<unsigned>(StoredRows(recipe)));
    out.Zeros(4);
    const std::size_t start = out.Size();
    for (int row = 0; row < StoredRows(recipe); ++row) {
      if (row == recipe.rows / 2 && CutInPattern(recipe, order)) cutAt = out.Size();
      if (NoteAt(recipe, row)) {
        const bool surround = shaped && shape.surround;
        out.U8(0x80 | (kNoteChannel + 1));           // a mask follows
        out.U8(0x01 | 0x02 | (surround ? 0x08 : 0));  // note, instrument (or in sample mode: sample)
        out.U8(60);                                  // C-5, which plays at C5Speed
        out.U8(1);
        if (surround) {
          out.U8(19);  // Sxx
          out.U8(0x91);
        }
      }
      if (NoteOffAt(recipe, row)) {
        const bool retriggered = Has(recipe, Fault::ItNoteOffsRetriggered);
        out.U8(0x80 | (kNoteChannel + 1));
        out.U8(retriggered ? 0x01 | 0x02 : 0x01);
        out.U8(255);  // note-off
        if (retriggered) out.U8(1);
      }
      if (loud && recipe.note) {
        // The note on every row of every channel but the flow effects' (which has
        // enough voices piling up behind the others).
        for (int channel = 0; channel < kChannels; ++channel) {
          if (channel == kFlowChannel || (channel == kNoteChannel && NoteAt(recipe, row))) continue;
          out.U8(0x80 | static_cast<unsigned>(channel + 1));
          out.U8(0x01 | 0x02);
          out.U8(60);
          out.U8(1);
        }
      }
      if (recipe.itDuplicateEvent && row == 0) {
        // A second event for the note's channel; without the note, two of them.
        for (int i = NoteAt(recipe, row) ? 1 : 0; i < 2; ++i) {
          out.U8(0x80 | (kNoteChannel + 1));
          out.U8(0x04);  // volume column
          out.U8(kFullVolume);
        }
      }
      for (int channel = 0; channel < kChannels; ++channel) {
        const LoopMark mark = LoopMarkAt(recipe, channel, row);
        if (mark == LoopMark::None) continue;
        out.U8(0x80 | static_cast<unsigned>(channel + 1));
        out.U8(0x08);  // effect
        out.U8(19);    // Sxx
        out.U8(mark == LoopMark::Start ? 0xB0 : 0xBF);
      }
      const Flow flow = FlowAt(recipe, order, row, recipe.rows);
      if (flow != Flow::None) {
        out.U8(0x80 | (kFlowChannel + 1));
        out.U8(0x08);                                // effect
        out.U8(flow == Flow::JumpToStart ? 2 : 3);  // Bxx, Cxx
        out.U8(0);
      }
      out.U8(0);  // end of row
    }
    if (order == 0 && Has(recipe, Fault::ItPatternCutShort)) {
      out.Zeros(kItPatternDataLimit - 2 - (out.Size() - start));  // row ends, never reached
      out.U8(0x80 | (kNoteChannel + 1));  // a mask follows...
      out.U8(0x0F);                       // ...promising note, instrument, volume, effect
    }
    out.SetLe16(lengthField, static_cast<unsigned>(out.Size() - start));
  }

  out.SetLe32(dataPointer, out.Size());
  if (shaped) {
    std::vector<unsigned> frames;
    for (int i = 0; i < shape.frames * (shape.stereo ? 2 : 1); ++i) {
      // A rising ramp that folds back every 37 frames, over most of the range; the right
      // channel's every 23.
      const int level = i % 2 == 1 && shape.stereo ? ((i * 331) % 23 - 11) * 2900 + (i % 5) * 97
                                                    : ((i * 997) % 37 - 18) * 1700 + (i % 3) * 211;
      frames.push_back(shape.sixteenBit ? static_cast<unsigned>(level) & 0xFFFF
                                        : static_cast<unsigned>(level >> 8) & 0xFF);
    }
    if (shape.packing != ItSampleShape::Packing::None) {
      for (const unsigned char byte :
           ItPacker(shape.sixteenBit).Pack(frames, shape.packing == ItSampleShape::Packing::It215))
        out.U8(byte);
      return out.Take();
    }
    for (const unsigned frame : frames) {
      if (shape.sixteenBit) {
        out.Le16(frame);
      } else {
        out.U8(frame);
      }
    }
    return out.Take();
  }
  if (Packed(recipe)) {
    const std::vector<unsigned char> block = PackedBlock(recipe.fault);
    out.Le16(static_cast<unsigned>(block.size()));
    for (const unsigned char byte : block) out.U8(byte);
    if (Has(recipe, Fault::ItPackedCutShort)) cutAt = out.Size() - block.size() / 2;  // halfway into the block
    return out.Take();
  }
  for (int i = 0; i < kSampleFrames; ++i)
    out.U8(static_cast<unsigned char>(SampleFrame(i, Has(recipe, Fault::ItManyLoudVoices))));
  if (manyPacked) {
    // Far enough apart that the blocks each sample's claim unpacks from (2 bytes for each
    // 0x4000 frames) never reach the next one's.
    const std::size_t zeros = out.Size();
    out.Zeros(kPackedZeros);
    for (std::size_t i = 0; i < extraDataPointers.size(); ++i)
      out.SetLe32(extraDataPointers[i], zeros + i * (kPackedZeros / kExtraPackedSamples));
  }
  return out.Take();
}

long long PlayedTicks(const ModuleRecipe& recipe) {
  const int rowsPlayed = Has(recipe, Fault::EmptyPatterns) ? 1 : recipe.rows;
  long long rows = static_cast<long long>(recipe.orders) * rowsPlayed;
  // DUMB's speed-zero callback ends the song as the row that sets it begins.
  if (recipe.xmSpeedZero) rows -= 1;
  // A MOD or S3M cut short in its last pattern, before the break, plays its 64 rows.
  if (Has(recipe, Fault::CutInPatternData) &&
      (recipe.format == ModuleFormat::Mod || recipe.format == ModuleFormat::S3m))
    rows += MaxRows(recipe.format) - recipe.rows;
  return rows * recipe.speed;
}

// The song's length in 16.16 fixed-point units, summed tick by tick as DUMB does.
long long FixedLength(const ModuleRecipe& recipe) {
  const int tempo = Has(recipe, Fault::TempoZero) ? kDefaultTempo : recipe.tempo;
  const long long tick = (kTickTimeDividend << 16) / tempo;
  return PlayedTicks(recipe) * tick;
}

}  // namespace

std::size_t TitleFieldWidth(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::Mod:
      return 20;
    case ModuleFormat::S3m:
      return 28;
    case ModuleFormat::Xm:
      return 20;
    case ModuleFormat::It:
      return 26;
  }
  return 0;
}

std::string StoredTitle(const ModuleRecipe& recipe) {
  std::string title = recipe.title.substr(0, TitleFieldWidth(recipe.format));
  return title.substr(0, title.find('\0'));
}

const char* Extension(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::Mod:
      return ".mod";
    case ModuleFormat::S3m:
      return ".s3m";
    case ModuleFormat::Xm:
      return ".xm";
    case ModuleFormat::It:
      return ".it";
  }
  return "";
}

// The formats that each fault may be written into.
bool FaultFits(const ModuleRecipe& recipe) {
  const ModuleFormat f = recipe.format;
  const bool it = f == ModuleFormat::It, s3m = f == ModuleFormat::S3m, xm = f == ModuleFormat::Xm;
  switch (recipe.fault) {
    case Fault::None:
      return true;
    case Fault::TempoZero:
    case Fault::SampleLengthBeyondFile:
      return it || s3m || xm;
    case Fault::SampleSpeedZero:
    case Fault::SampleSpeedHuge:
      return it || s3m;
    case Fault::XmKeyOffForeignInstrument:
      return xm && recipe.rows >= 2;
    case Fault::ModFlt8:
    case Fault::ModFifteenSamples:
      return f == ModuleFormat::Mod;
    case Fault::ItPackedStereoSample:
    case Fault::ItPatternCutShort:
    case Fault::ItPackedWidthZero:
    case Fault::ItPackedWidthTooWide:
    case Fault::ItPacked16WidthZero:
    case Fault::ItPacked16WidthTooWide:
    case Fault::TinyPingPongLoop:
      return it;
    case Fault::ItManyLoudVoices:
      return it && recipe.itEnvelopeNodes == -1;
    case Fault::TinyLoop:
      return it || s3m;
    case Fault::S3mAdlibInstrument:
    case Fault::S3mShortPatterns:
      return s3m;
    case Fault::XmPatternCutShort:
      return xm && recipe.rows <= 32;
    case Fault::XmLong16BitSample:
      return xm;
    case Fault::EmptyPatterns:
      return (it || xm) && !recipe.loopBack && !recipe.xmSpeedZero;
    case Fault::CutInSampleData:
      return true;
    case Fault::CutInPatternData:
      return recipe.rows >= 2 && recipe.rows < 64 && !recipe.xmSpeedZero;
    case Fault::ItPackedCutShort:
    case Fault::ItManyPackedSamples:
      return it;
    case Fault::SampleLengthField:
      return true;
    case Fault::SampleLengthFieldUnlooped:
      return it || s3m || xm;
    case Fault::ItNoteOffs:
    case Fault::ItNoteOffsPingPongSustain:
    case Fault::ItNoteOffsRetriggered:
      return it && recipe.rows >= 27;
    case Fault::NoPlayableOrder:
      return it || s3m;
    case Fault::ItSustainLoopReleased:
    case Fault::ItPingPongLoopsReleased:
      return it && recipe.rows >= 2;
    case Fault::NestedPatternLoops:
      return recipe.rows >= 5;
  }
  return false;
}

bool IsWritable(const ModuleRecipe& recipe) {
  const int maxSpeed = recipe.format == ModuleFormat::Mod ? 31 : 255;
  if (recipe.speed < 1 || recipe.speed > maxSpeed) return false;
  if (recipe.tempo < 32 || recipe.tempo > 255) return false;
  if (recipe.rows < 1 || recipe.rows > MaxRows(recipe.format)) return false;
  if (recipe.orders < 1 || recipe.orders > kMaxOrders) return false;
  if (recipe.xmSpeedZero && (recipe.format != ModuleFormat::Xm || recipe.orders * recipe.rows < 2))
    return false;
  if (recipe.itEnvelopeNodes < -1 || recipe.itEnvelopeNodes > kMaxItEnvelopeNodes) return false;
  if ((recipe.itEnvelopeNodes != -1 || recipe.itDuplicateEvent) && recipe.format != ModuleFormat::It)
    return false;
  const unsigned long fastest = recipe.format == ModuleFormat::It    ? 0x7FFFFFFF
                               : recipe.format == ModuleFormat::S3m ? 0x3FFFFFFF
                                                                    : 0;
  if (recipe.sampleSpeed > fastest) return false;
  const ItSampleShape& shape = recipe.itSample;
  if (shape.frames == 0 && shape.packing != ItSampleShape::Packing::None) return false;  // the square wave is stored plain
  if (shape.frames != 0) {
    if (recipe.format != ModuleFormat::It || recipe.fault != Fault::None || recipe.sampleSpeed != 0) return false;
    if (shape.frames < 1 || shape.frames > 65536 || shape.c5Speed < 1 || shape.c5Speed > 0x7FFFFFFF) return false;
    if (shape.loop != ItSampleShape::Loop::Off &&
        (shape.loopStart < 0 || shape.loopStart >= shape.loopEnd || shape.loopEnd > shape.frames))
      return false;
  }
  return FaultFits(recipe);
}

namespace {

// The module, and where a file cut short ends (0: it doesn't).
std::vector<unsigned char> WriteWhole(const ModuleRecipe& recipe, std::size_t& cutAt) {
  cutAt = 0;
  if (!IsWritable(recipe)) return {};
  std::vector<unsigned char> bytes;
  switch (recipe.format) {
    case ModuleFormat::Mod:
      bytes = WriteMod(recipe, cutAt);
      break;
    case ModuleFormat::S3m:
      bytes = WriteS3m(recipe, cutAt);
      break;
    case ModuleFormat::Xm:
      bytes = WriteXm(recipe, cutAt);
      break;
    case ModuleFormat::It:
      bytes = WriteIt(recipe, cutAt);
      break;
  }
  // Every format stores the 8-bit sample's data last.
  if (Has(recipe, Fault::CutInSampleData)) cutAt = bytes.size() - (kSampleFrames - kFramesLeftOfTheCut);
  return bytes;
}

}  // namespace

std::vector<unsigned char> WriteModule(const ModuleRecipe& recipe) {
  std::size_t cut = 0;
  std::vector<unsigned char> bytes = WriteWhole(recipe, cut);
  if (cut > 0) bytes.resize(cut);
  return bytes;
}

std::vector<unsigned char> WriteModuleUncut(const ModuleRecipe& recipe) {
  std::size_t cut = 0;
  return WriteWhole(recipe, cut);
}

bool WriteModuleFile(const std::string& path, const ModuleRecipe& recipe) {
  const std::vector<unsigned char> bytes = WriteModule(recipe);
  if (bytes.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

long ExpectedLength(const ModuleRecipe& recipe) {
  if (!IsWritable(recipe)) return 0;
  if (Has(recipe, Fault::NestedPatternLoops)) return 3L * 60 * 60 * 65536;  // the run-through's cap
  return static_cast<long>(FixedLength(recipe) >> 16);
}

double ExpectedSeconds(const ModuleRecipe& recipe) {
  if (!IsWritable(recipe)) return 0;
  return static_cast<double>(FixedLength(recipe) >> 16) / 65536.0;
}

long ExpectedFrames(const ModuleRecipe& recipe, long rate) {
  if (!IsWritable(recipe) || rate <= 0) return 0;
  // The renderer's step per frame, rounded as DUMB's IT renderer rounds it (in float).
  const float delta = 65536.0f / static_cast<float>(rate);
  const long long step = static_cast<int>(delta * 65536.0f + 0.5f);
  return static_cast<long>(FixedLength(recipe) / step);
}

}  // namespace trelkin::testing
