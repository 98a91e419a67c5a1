/*
 * Turns a seed and a number into a short list of edits to one corpus module, then either applies
 * that list to a copy of the module's bytes or prints it as a recipe. MakeMutant chooses between a
 * planned truncation and random writes, which it draws from a generator seeded from those two
 * numbers. Nothing is kept between calls, so main.cpp can ask for the same mutant again instead of
 * storing it. The order and number of the random draws are part of the result: adding, removing or
 * moving one changes which mutants a seed gives.
 */
#include "mutants.h"

#include <algorithm>
#include <cstdio>

namespace trelkin::mutation {
namespace {

// SplitMix64: small, and the same numbers on every platform and library (the standard
// distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1; n > 0.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// Where a format's fixed header or first table ends: MOD's sample table (20 + 31 * 30)
// and its patterns (1084), S3M's (96) and XM's (60, 336) headers, IT's (192) and its
// first offset tables; the others are round cuts.
constexpr std::size_t kHeaderCuts[] = {2,   4,   8,   16,  20,  32,   48,   60,   64,   96,   128, 192,
                                       256, 336, 384, 512, 600, 1024, 1084, 1536, 2048, 4096, 8192};

// Truncations of a module of size bytes, in a fixed order: 0, 1, the header cuts, and
// 16 offsets spread evenly over the whole file.
std::vector<std::size_t> Cuts(std::size_t size) {
  // For a module of 1700 bytes: 0 and 1, then the 20 header cuts below 1700, then 100, 200 and so
  // on to 1600. 600 is already there and is skipped, which leaves 37 cuts.
  std::vector<std::size_t> cuts{0, 1};
  for (std::size_t c : kHeaderCuts) {
    if (c < size) cuts.push_back(c);
  }
  for (std::size_t k = 1; k <= 16; ++k) {
    const std::size_t c = size * k / 17;
    if (std::find(cuts.begin(), cuts.end(), c) == cuts.end()) cuts.push_back(c);
  }
  return cuts;
}

// RandomWrite draws from these tables by index, so a new or moved entry changes the mutants of
// existing seeds.
constexpr std::uint32_t kExtremes16[] = {0x0000, 0xFFFF, 0x7FFF, 0x8000, 0x0001};
constexpr std::uint32_t kExtremes32[] = {0x00000000, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x00000001, 0x00010000};

// One write somewhere in [lo, hi) of the module; hi > lo.
Edit RandomWrite(Random& random, const Module& module, std::size_t lo, std::size_t hi) {
  const std::size_t pick = random.Below(10);
  EditKind kind = EditKind::Byte;
  std::size_t width = 1;
  // Of ten picks, six stay a single byte, two become a 16-bit field and two a 32-bit one, with the
  // byte order drawn evenly.
  if (pick >= 5 && pick < 7) kind = random.Below(2) ? EditKind::Be16 : EditKind::Le16, width = 2;
  if (pick >= 7 && pick < 9) kind = random.Below(2) ? EditKind::Be32 : EditKind::Le32, width = 4;
  // A range too narrow for the field falls back to a byte; otherwise the subtraction below would
  // wrap around.
  if (hi - lo < width) kind = EditKind::Byte, width = 1;
  // Keeps the whole field inside the range: for 0 to 2048 and width 4 the largest offset is 2044,
  // whose last byte is 2047.
  const std::size_t offset = lo + random.Below(hi - lo - width + 1);
  std::uint32_t value = 0;
  if (kind == EditKind::Byte) {
    switch (random.Below(4)) {
      case 0: value = 0x00; break;
      case 1: value = 0xFF; break;
      case 2: value = static_cast<std::uint32_t>(random.Below(256)); break;
      // The flip starts from the module's own byte, not from what an earlier edit of the same
      // mutant put there.
      default: value = module.bytes[offset] ^ (1u << random.Below(8)); break;  // one bit flipped
    }
  } else {
    const bool wide = width == 4;
    const std::size_t choices = wide ? std::size(kExtremes32) : std::size(kExtremes16);
    // One choice more than the table holds: the extra one stands for a random value.
    const std::size_t c = random.Below(choices + 1);
    if (c == choices) {
      value = static_cast<std::uint32_t>(random.Next()) & (wide ? 0xFFFFFFFFu : 0xFFFFu);
    } else {
      value = wide ? kExtremes32[c] : kExtremes16[c];
    }
  }
  return {kind, offset, value};
}

}  // namespace

Mutant MakeMutant(std::uint64_t seed, std::uint64_t index, const std::vector<Module>& corpus) {
  Mutant mutant;
  // The corpus must not be empty, as its size is the divisor. With 10 modules, index 83 is module
  // 3 in round 8, which takes entry 2 of that module's cuts.
  mutant.module = static_cast<std::size_t>(index % corpus.size());
  const std::uint64_t round = index / corpus.size();
  const Module& module = corpus[mutant.module];
  const std::size_t size = module.bytes.size();

  if (round % 4 == 0) {
    const std::vector<std::size_t> cuts = Cuts(size);
    // Once the cuts are used up, these rounds go on to random edits like the others.
    if (round / 4 < cuts.size()) {
      mutant.edits.push_back({EditKind::Truncate, cuts[static_cast<std::size_t>(round / 4)]});
      return mutant;
    }
  }
  // The products wrap modulo 2^64, which is well defined for unsigned types.
  Random random(seed * 0x100000001B3ull ^ index * 0x9E3779B97F4A7C15ull);
  random.Next();
  // Too short for the draws below: an empty module has no byte to write to, and size - 1 would be
  // a zero divisor for a single byte.
  if (size < 2) {
    mutant.edits.push_back({EditKind::Truncate, 0});
    return mutant;
  }
  const std::size_t header = std::min(size, kHeaderBytes);
  const bool hasBody = size > header;
  const std::size_t style = random.Below(100);
  // A module without a body comes here whatever its style, so the other branches can rely on a
  // range that isn't empty.
  if (style < 40 || !hasBody) {  // the header alone
    for (std::size_t n = 1 + random.Below(3); n > 0; --n) mutant.edits.push_back(RandomWrite(random, module, 0, header));
  } else if (style < 65) {  // the body alone
    for (std::size_t n = 1 + random.Below(4); n > 0; --n) mutant.edits.push_back(RandomWrite(random, module, header, size));
  } else if (style < 85) {  // both
    mutant.edits.push_back(RandomWrite(random, module, 0, header));
    for (std::size_t n = 1 + random.Below(2); n > 0; --n) mutant.edits.push_back(RandomWrite(random, module, header, size));
  }
  // Without hasBody here, a short module with a style of 85 or more would get a second set of
  // header writes and a cut.
  if (style >= 85 && hasBody) {  // the header and a cut anywhere after the first byte
    for (std::size_t n = 1 + random.Below(2); n > 0; --n) mutant.edits.push_back(RandomWrite(random, module, 0, header));
    // Comes last, so the writes are made first and those beyond the cut are lost with the tail.
    // For 5000 bytes the cut falls at 1 to 4999.
    mutant.edits.push_back({EditKind::Truncate, 1 + random.Below(size - 1)});
  }
  return mutant;
}

std::vector<unsigned char> Apply(const Module& module, const std::vector<Edit>& edits) {
  std::vector<unsigned char> bytes = module.bytes;
  for (const Edit& e : edits) {
    if (e.kind == EditKind::Truncate) {
      // A cut only ever shortens: one at or past the end changes nothing, where a bare resize
      // would pad the file with zeros.
      if (e.offset < bytes.size()) bytes.resize(e.offset);
      continue;
    }
    const std::size_t width = e.kind == EditKind::Byte ? 1 : (e.kind == EditKind::Le16 || e.kind == EditKind::Be16) ? 2 : 4;
    // A field that would cross the end is dropped whole, never written in part.
    if (e.offset + width > bytes.size()) continue;
    const bool big = e.kind == EditKind::Be16 || e.kind == EditKind::Be32;
    for (std::size_t i = 0; i < width; ++i) {
      // 0x8000 is written as 80 00 in big-endian order (shifts 8, 0) and as 00 80 in little-endian
      // (shifts 0, 8).
      const std::size_t shift = 8 * (big ? width - 1 - i : i);
      bytes[e.offset + i] = static_cast<unsigned char>(e.value >> shift);
    }
  }
  return bytes;
}

std::string Describe(const Mutant& mutant, const std::vector<Module>& corpus) {
  std::string text = corpus[mutant.module].name + ":";
  const char* separator = " ";
  for (const Edit& e : mutant.edits) {
    // Room enough for the longest piece, a 32-bit edit with a 16-digit offset: 34 characters and
    // the terminator.
    char piece[64];
    switch (e.kind) {
      case EditKind::Truncate: std::snprintf(piece, sizeof piece, "cut@%zu", e.offset); break;
      case EditKind::Byte: std::snprintf(piece, sizeof piece, "u8@0x%04zx=0x%02x", e.offset, e.value); break;
      case EditKind::Le16: std::snprintf(piece, sizeof piece, "le16@0x%04zx=0x%04x", e.offset, e.value); break;
      case EditKind::Be16: std::snprintf(piece, sizeof piece, "be16@0x%04zx=0x%04x", e.offset, e.value); break;
      case EditKind::Le32: std::snprintf(piece, sizeof piece, "le32@0x%04zx=0x%08x", e.offset, e.value); break;
      case EditKind::Be32: std::snprintf(piece, sizeof piece, "be32@0x%04zx=0x%08x", e.offset, e.value); break;
    }
    text += separator;
    text += piece;
    separator = ", ";
  }
  return text;
}

}  // namespace trelkin::mutation
