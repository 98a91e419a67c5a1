/*
 * Keeps one status line on stderr current by starting each drawing with a carriage return and
 * leaving out the line break until the end. Updates and state changes are stored even when nothing
 * is shown, and drawing joins the times, suffix and state.
 */
#include "progress.h"

#include <algorithm>
#include <cstdint>

#include "amounts.h"
#include "platform.h"
#include "text_convert.h"

namespace trelkin::host {

Progress::Progress(bool shown, std::int32_t durationMs, const std::string& suffix)
    : shown_(shown), durationMs_(durationMs), suffix_(EscapeForTerminal(suffix)) {}

void Progress::Update(std::int64_t positionMs) {
  positionMs_ = positionMs;
  // drawnSecond_ starts at -1, so position 0 is drawn too; a further update at 999 ms is still
  // second 0 and draws nothing.
  if (shown_ && positionMs / 1000 != drawnSecond_) Draw();
}

void Progress::SetState(const std::string& state) {
  state_ = state;
  if (shown_) Draw();
}

void Progress::End() {
  if (!shown_) return;
  Draw();
  Write(Stream::Error, "\n");
}

void Progress::Draw() {
  drawnSecond_ = positionMs_ / 1000;
  const auto position = static_cast<std::int32_t>(std::min<std::int64_t>(positionMs_, INT32_MAX));
  std::string line = MinutesSeconds(position);
  // Looped, a song plays on past its length, which then means nothing more.
  if (durationMs_ > 0 && positionMs_ <= durationMs_) line += " / " + MinutesSeconds(durationMs_);
  if (!suffix_.empty()) line += "  " + suffix_;
  if (!state_.empty()) line += "  " + state_;
  // Spaces over what a longer line before left.
  const std::size_t length = line.size();
  if (line.size() < drawnLength_) line.append(drawnLength_ - line.size(), ' ');
  // Kept without the padding: after 40 bytes, a line of 30 gets ten spaces, and 30 is remembered.
  drawnLength_ = length;
  Write(Stream::Error, "\r" + line);
}

}  // namespace trelkin::host
