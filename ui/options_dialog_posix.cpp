// The options form on the controlling terminal, where there are no windows. It talks over
// /dev/tty, never stdin or stdout: those may well be carrying the PCM a host pipes out.
// Each field stands in for its control in the Windows dialog and holds what that control
// would: the rate edit and the up-downs' buddies their text, the list its selection, the
// check boxes their ticks. On OK they are read the way the Windows dialog reads its
// controls, and the shared form logic clamps and saves, so both store the same values.
//
// Line-oriented, in the terminal's ordinary cooked mode: Enter keeps a field as it is,
// "-" empties a text field, and the end of input (Ctrl-D) cancels.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "about.h"
#include "options_dialog.h"
#include "options_form.h"

namespace trelkin {
namespace {

// Far longer than any sensible answer. A longer line is refused whole rather than cut
// short, so that cutting can never turn garbage into a value.
constexpr std::size_t kMaxLine = 256;

// What the user types to empty a text field; an empty line already means "keep".
constexpr std::string_view kEmptyField = "-";

class Terminal {
 public:
  enum class Line { Read, TooLong, End };

  Terminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Terminal() {
    if (fd_ >= 0) close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  // Best effort: a terminal that can't be written to won't be read from either, and the
  // read then ends the dialog.
  void Write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // One line without its line feed. A line cut off by the end of input still counts; a
  // read error (the terminal hung up) is the end of input.
  Line ReadLine(std::string& line) {
    line.clear();
    bool tooLong = false;
    bool any = false;
    for (;;) {
      char c;
      const ssize_t n = read(fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (!any) return Line::End;
        break;
      }
      any = true;
      if (c == '\n') break;
      if (line.size() < kMaxLine) {
        line += c;
      } else {
        tooLong = true;  // read on to the line's end, so the next answer starts afresh
      }
    }
    return tooLong ? Line::TooLong : Line::Read;
  }

 private:
  int fd_;
};

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The controls' contents while the form is open.
struct Controls {
  std::string rate;  // the rate edit's text and the up-downs' buddies'
  std::string maxToMix;
  std::string volume;
  int selection;
  bool runthrough, looped, mono, eightBit;
};

// The table's label, with the range the form keeps the value in.
std::string RangeLabel(std::int32_t Settings::*field) {
  const SettingInfo& info = SettingFor(field);
  return std::string(info.label) + " (" + std::to_string(info.min) + "-" + std::to_string(info.max) + ")";
}

const char* Shown(int selection) {
  const bool listed = selection >= 0 && selection < static_cast<int>(kResamplingNames.size());
  return listed ? kResamplingNames[static_cast<std::size_t>(selection)] : "none";
}

const char* Shown(bool ticked) { return ticked ? "yes" : "no"; }

std::string ListChoices() {
  std::string text = "(";
  for (std::size_t i = 0; i < kResamplingNames.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(i) + " " + kResamplingNames[i];
  }
  return text + ")";
}

// Asks for one field until accept takes the trimmed answer or the answer is empty, which
// keeps the field as it is. False at the end of input.
template <typename Accept>
bool Ask(Terminal& tty, const std::string& prompt, const char* hint, Accept accept) {
  for (;;) {
    tty.Write(prompt);
    std::string line;
    const Terminal::Line got = tty.ReadLine(line);
    if (got == Terminal::Line::End) return false;
    const std::string_view answer = Trim(line);
    if (got == Terminal::Line::Read && (answer.empty() || accept(answer))) return true;
    if (got == Terminal::Line::TooLong) tty.Write("That line is too long. ");
    tty.Write(std::string(hint) + "\n");
  }
}

bool AskText(Terminal& tty, const std::string& label, std::string& text) {
  return Ask(tty, label + " [" + text + "]: ", "Type a number, - to empty the field, or Enter to keep it.",
             [&](std::string_view answer) {
               text = answer == kEmptyField ? std::string() : std::string(answer);
               return true;
             });
}

bool AskList(Terminal& tty, const std::string& label, int& selection) {
  return Ask(tty, label + " " + ListChoices() + " [" + Shown(selection) + "]: ",
             "Type 0, 1 or 2, or one of the names.", [&](std::string_view answer) {
               for (std::size_t i = 0; i < kResamplingNames.size(); ++i) {
                 if (answer == std::to_string(i) || SameWord(answer, kResamplingNames[i])) {
                   selection = static_cast<int>(i);
                   return true;
                 }
               }
               return false;
             });
}

bool AskFlag(Terminal& tty, const char* label, bool& ticked) {
  return Ask(tty, std::string(label) + " (y/n) [" + Shown(ticked) + "]: ", "Type y or n (or 1 or 0).",
             [&](std::string_view answer) {
               for (const std::string_view word : {"y", "yes", "1", "n", "no", "0"}) {
                 if (SameWord(answer, word)) {
                   ticked = word[0] == 'y' || word[0] == '1';
                   return true;
                 }
               }
               return false;
             });
}

enum class Choice { Ok, Cancel };

// The dialog's buttons. About shows its text and asks again; the end of input cancels.
Choice AskButton(Terminal& tty) {
  for (;;) {
    tty.Write("OK, Cancel or About? ");
    std::string line;
    const Terminal::Line got = tty.ReadLine(line);
    if (got == Terminal::Line::End) return Choice::Cancel;
    const std::string_view answer = Trim(line);
    if (got == Terminal::Line::Read) {
      if (SameWord(answer, "ok") || SameWord(answer, "o")) return Choice::Ok;
      if (SameWord(answer, "cancel") || SameWord(answer, "c")) return Choice::Cancel;
      if (SameWord(answer, "about") || SameWord(answer, "a")) {
        tty.Write(std::string("\n") + kAboutCaption + "\n" + kAboutText + "\n\n");
        continue;
      }
    }
    tty.Write("Type OK, Cancel or About.\n");
  }
}

}  // namespace

int OptionsDialog(void*, void*) {
  Terminal tty;
  if (!tty.IsOpen()) return 0;

  const OptionsView view = OpenOptions();
  const SettingInfo& voices = SettingFor(&Settings::itMaxToMix);
  const SettingInfo& volume = SettingFor(&Settings::volume);
  Controls c;
  c.rate = std::to_string(view.sampleRate);
  // Set like the Windows up-downs, which hold a position inside their range.
  c.maxToMix = std::to_string(UpDownPosition(view.maxToMixPos, voices.min, voices.max));
  c.volume = std::to_string(UpDownPosition(view.volumePos, volume.min, volume.max));
  c.selection = view.selection;
  c.runthrough = view.runthrough;
  c.looped = view.looped;
  c.mono = view.mono;
  c.eightBit = view.eightBit;

  const std::string rateLabel = RangeLabel(&Settings::sampleRate);
  const std::string voicesLabel = RangeLabel(&Settings::itMaxToMix);
  const std::string volumeLabel = RangeLabel(&Settings::volume);
  const std::string listLabel = SettingFor(&Settings::resamplingQuality).label;
  // The check boxes, in the table's order.
  const char* const flagLabels[] = {SettingFor(&Settings::initialRunthrough).label,
                                    SettingFor(&Settings::loopedPlayback).label, SettingFor(&Settings::mono).label,
                                    SettingFor(&Settings::eightBit).label};
  bool* const flags[] = {&c.runthrough, &c.looped, &c.mono, &c.eightBit};

  const auto row = [&](const std::string& label, const std::string& value) {
    constexpr std::size_t kWidth = 26;
    std::string line = "  " + label;
    line.append(label.size() < kWidth ? kWidth - label.size() : 1, ' ');
    tty.Write(line + value + "\n");
  };
  tty.Write("trelkin options\n");
  row(rateLabel, c.rate);
  row(voicesLabel, c.maxToMix);
  row(volumeLabel, c.volume);
  row(listLabel, std::string(Shown(c.selection)) + " " + ListChoices());
  for (std::size_t i = 0; i < 4; ++i) row(flagLabels[i], Shown(*flags[i]));
  tty.Write("For each setting, type a new value or press Enter to keep the one in brackets;\n"
            "type - to empty a number field. Ctrl-D cancels.\n");

  bool more = AskText(tty, rateLabel, c.rate) && AskText(tty, voicesLabel, c.maxToMix) &&
              AskText(tty, volumeLabel, c.volume) && AskList(tty, listLabel, c.selection);
  for (std::size_t i = 0; more && i < 4; ++i) more = AskFlag(tty, flagLabels[i], *flags[i]);
  if (!more || AskButton(tty) != Choice::Ok) return 0;

  OptionsReading reading;
  reading.sampleRate = ReadUnsignedEdit(c.rate);
  reading.maxToMixPos = ReadUpDown(c.maxToMix, voices.min, voices.max);
  reading.volumePos = ReadUpDown(c.volume, volume.min, volume.max);
  reading.selection = c.selection;
  reading.runthrough = c.runthrough;
  reading.looped = c.looped;
  reading.mono = c.mono;
  reading.eightBit = c.eightBit;
  // Said on the form, and answered as a Cancel: the caller must not report a save that
  // didn't happen.
  if (!AcceptOptions(reading)) {
    tty.Write("The settings could not be saved.\n");
    return 0;
  }
  return 1;
}

}  // namespace trelkin
