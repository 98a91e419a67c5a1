#include "progress.h"

#include <algorithm>
#include <cstdint>

#include "amounts.h"
#include "playback.h"
#include "platform.h"
#include "text_convert.h"

namespace trelkin::host {
namespace {

// The line cut to fit before the terminal's last column (a character there moves the
// cursor on in some terminals), counting each UTF-8 sequence as one column; the text is
// escaped, so it holds no control characters.
std::size_t ColumnsOf(const std::string& line) {
  return static_cast<std::size_t>(
      std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string FitToWidth(const std::string& line, int columns) {
  if (columns <= 1) return line;
  const auto fits = static_cast<std::size_t>(columns - 1);
  std::size_t shown = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (shown++ == fits) return line.substr(0, i);
  }
  return line;
}

}  // namespace

Progress::Progress(bool shown, const FileInfo& info, const std::string& suffix)
    : shown_(shown),
      durationMs_(info.durationMs),
      lowerBound_(LengthIsLowerBound(info)),
      suffix_(EscapeForTerminal(suffix)) {}

void Progress::Update(std::int64_t positionMs) {
  positionMs_ = positionMs;
  if (shown_ && positionMs / 100 != drawnTenth_) Draw();
}

void Progress::SetState(const std::string& state) {
  state_ = state;
  if (shown_) Draw();
}

void Progress::Say(const std::string& line) {
  if (!shown_) return;
  Write(Stream::Error, "\r" + std::string(drawnLength_, ' ') + "\r" + line + "\n");
  drawnLength_ = 0;
  Draw();
}

void Progress::End() {
  if (!shown_) return;
  Draw();
  Write(Stream::Error, "\n");
}

void Progress::Draw() {
  drawnTenth_ = positionMs_ / 100;
  const auto position = static_cast<std::int32_t>(std::min<std::int64_t>(positionMs_, INT32_MAX));
  std::string line = ClockTimeTenths(position);
  // Looped, a song plays on past its length, which then means nothing more.
  if (durationMs_ > 0 && positionMs_ <= durationMs_) {
    line += " / " + ClockTimeTenths(durationMs_) + (lowerBound_ ? " or more" : "");
  }
  if (!suffix_.empty()) line += "  " + suffix_;
  if (!state_.empty()) line += "  " + state_;
  line = FitToWidth(line, TerminalColumns(Stream::Error));
  // Spaces over what a longer line before left.
  const std::size_t length = ColumnsOf(line);
  if (length < drawnLength_) line.append(drawnLength_ - length, ' ');
  drawnLength_ = length;
  Write(Stream::Error, "\r" + line);
}

}  // namespace trelkin::host
