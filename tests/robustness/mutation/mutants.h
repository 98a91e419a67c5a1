#pragma once
// Damaged copies of real modules: each mutant is a list of edits to one corpus module,
// chosen from the run's seed and the mutant's number alone, so that a run, and any one
// mutant of it, can be made again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trelkin::mutation {

struct Module {
  std::string name;  // the file name, for recipes
  std::vector<unsigned char> bytes;
};

enum class EditKind {
  Truncate,  // the file ends before offset
  Byte,      // one byte set to value
  Le16,      // a 16-bit field, little-endian (IT, S3M, XM headers)
  Be16,      // a 16-bit field, big-endian (MOD sample lengths and loops)
  Le32,
  Be32,
};

struct Edit {
  EditKind kind;
  std::size_t offset;
  std::uint32_t value = 0;  // unused by Truncate
};

struct Mutant {
  std::size_t module;  // index into the corpus
  std::vector<Edit> edits;
};

// The header: where a format keeps the fields that size and place everything else.
inline constexpr std::size_t kHeaderBytes = 2048;

// Mutant number index of the run with this seed. Mutants take the modules in turn; of
// each module's mutants every fourth is a truncation, at 0, 1, cuts inside any format's
// header and 16 evenly spread offsets, until those run out. The others set header
// bytes and 16- or 32-bit fields to extremes, set random body bytes, or mix these with
// a cut.
Mutant MakeMutant(std::uint64_t seed, std::uint64_t index, const std::vector<Module>& corpus);

// The module's bytes with the edits applied in order (a write past the end is dropped).
std::vector<unsigned char> Apply(const Module& module, const std::vector<Edit>& edits);

// The recipe on one line: "heroes01.xm: u8@0x0046=0xff, be16@0x03b6=0x7fff, cut@1084".
std::string Describe(const Mutant& mutant, const std::vector<Module>& corpus);

}  // namespace trelkin::mutation
