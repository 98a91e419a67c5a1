/*
 * Keeps one running tally per file name and, when asked at the end, turns the tallies over the
 * threshold into a single remark, which Note prints or drops by verbosity.
 */
#include "clip_report.h"

#include <algorithm>

namespace trelkin::host {

void ClipReport::Add(const std::string& file, std::uint64_t clipped, std::uint64_t samples) {
  const auto found = std::find_if(counts_.begin(), counts_.end(), [&](const Count& c) { return c.file == file; });
  if (found == counts_.end()) {
    counts_.push_back({file, clipped, samples});
  } else {
    found->clipped += clipped;
    found->samples += samples;
  }
}

// The advice depends on the volume in use: 100 gives "--volume 60", while 60 gives "below --volume
// 60" and 40 "below --volume 40", so that it names something lower than what was played.
std::string ClipReport::Text(std::int32_t volume) const {
  std::vector<const Count*> worth;
  for (const Count& count : counts_) {
    // Multiplying keeps the test in whole numbers, with no division by a zero count. It is strict:
    // of 1,000,000 samples, 100 clipped are passed over and 101 are named.
    if (count.clipped > 0 && count.clipped * 10000 > count.samples) worth.push_back(&count);
  }
  if (worth.empty()) return "";
  // 60 takes the worst of the corpus's songs from tens of thousands down to a few dozen.
  const std::string remedy = "a lower volume (" + (volume > 60 ? std::string("--volume 60") :
                                                    "below --volume " + std::to_string(volume)) + ") leaves room";
  const auto samples = [](std::uint64_t n) { return std::to_string(n) + (n == 1 ? " sample" : " samples"); };
  if (worth.size() == 1) {
    return worth[0]->file + ": " + samples(worth[0]->clipped) + " at full scale, where the mix was clipped; " + remedy;
  }
  std::string line = "samples at full scale, where the mix was clipped: ";
  for (std::size_t i = 0; i < worth.size(); ++i) {
    line += (i > 0 ? ", " : "") + worth[i]->file + " (" + std::to_string(worth[i]->clipped) + ")";
  }
  return line + "; " + remedy;
}

void ClipReport::Say(std::int32_t volume, Verbosity verbosity) const {
  const std::string text = Text(volume);
  if (!text.empty()) Note(verbosity, Verbosity::Normal, text);
}

}  // namespace trelkin::host
