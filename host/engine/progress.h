#pragma once
// The position against the length on one line of stderr, rewritten in place; shown only
// on a terminal, cut to its width (a line that wraps can't be rewritten with \r), and
// redrawn only when the tenth of a second changes, so that a fast render doesn't spend
// its time on the terminal.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host_interface.h"

namespace trelkin::host {

class Progress {
 public:
  // info: the length OpenFile reported. suffix: what follows the times, such as the
  // title (shown escaped).
  Progress(bool shown, const FileInfo& info, const std::string& suffix = "");
  // The position now; drawn when its tenth of a second is not the one on the line.
  void Update(std::int64_t positionMs);
  // A word after the suffix, such as "(paused)"; drawn at once.
  void SetState(const std::string& state);
  // A line of its own above the progress line, which is then drawn again.
  void Say(const std::string& line);
  // The final position, then the end of the line.
  void End();

 private:
  void Draw();

  bool shown_;
  std::int32_t durationMs_;
  bool lowerBound_;
  std::string suffix_;
  std::string state_;
  std::size_t drawnLength_ = 0;  // in columns
  std::int64_t positionMs_ = 0;
  std::int64_t drawnTenth_ = -1;
};

}  // namespace trelkin::host
