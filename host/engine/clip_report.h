#pragma once
// The samples at full scale, where DUMB's mix was most likely clipped, counted over a
// whole run and said once after its last file: only for the files where more than one
// sample in 10,000 was, as a few in a song are not worth a word.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "messages.h"

namespace trelkin::host {

class ClipReport {
 public:
  // Counts a file's samples: those decoded, and those at full scale among them. A file
  // played again adds to what it had.
  void Add(const std::string& file, std::uint64_t clipped, std::uint64_t samples);
  // The line to say, naming the files worth it and how to avoid it (volume: the Volume
  // setting that made them); "" when there are none.
  std::string Text(std::int32_t volume) const;
  // Says the line, unless -q or there is nothing to say.
  void Say(std::int32_t volume, Verbosity verbosity) const;

 private:
  struct Count {
    std::string file;
    std::uint64_t clipped;
    std::uint64_t samples;
  };
  std::vector<Count> counts_;  // in the order first played
};

}  // namespace trelkin::host
