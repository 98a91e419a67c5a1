#pragma once
// The position against the length on one line of stderr, rewritten in place; shown only
// on a terminal, and redrawn only when the second changes, so that a fast render doesn't
// spend its time on the terminal.

#include <cstddef>
#include <cstdint>
#include <string>

namespace trelkin::host {

class Progress {
 public:
  // suffix: what follows the times, such as the title (shown escaped).
  Progress(bool shown, std::int32_t durationMs, const std::string& suffix = "");
  // The position now; drawn when its second is not the one on the line.
  void Update(std::int64_t positionMs);
  // A word after the suffix, such as "(paused)"; drawn at once.
  void SetState(const std::string& state);
  // The final position, then the end of the line.
  void End();

 private:
  void Draw();

  bool shown_;
  std::int32_t durationMs_;
  std::string suffix_;
  std::string state_;
  std::size_t drawnLength_ = 0;
  std::int64_t positionMs_ = 0;
  std::int64_t drawnSecond_ = -1;
};

}  // namespace trelkin::host
