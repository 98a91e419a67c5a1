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

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "about.h"
#include "options_dialog.h"
#include "options_form.h"
#include "trim.h"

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

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The controls while the form is open, one per row of the settings table: the text in
// each edit and up-down buddy, and each list's selection and check box's tick.
struct Controls {
  std::array<std::string, kSettingTable.size()> text;
  FormControls values;
};

bool IsText(const SettingInfo& row) { return row.control == FormControl::Edit || row.control == FormControl::UpDown; }

// The row's label, with the range a number is kept in.
std::string Label(const SettingInfo& row) {
  if (!IsText(row)) return row.label;
  return std::string(row.label) + " (" + std::to_string(row.min) + "-" + std::to_string(row.max) + ")";
}

const char* Shown(const SettingInfo& row, std::int64_t selection) {
  const bool listed = selection >= row.min && selection <= row.max;
  return listed ? row.choices[selection - row.min] : "none";
}

const char* Shown(bool ticked) { return ticked ? "yes" : "no"; }

std::string ListChoices(const SettingInfo& row) {
  std::string text = "(";
  for (std::int32_t v = row.min; v <= row.max; ++v) {
    if (v > row.min) text += ", ";
    text += std::to_string(v) + " " + row.choices[v - row.min];
  }
  return text + ")";
}

// "Type 0, 1 or 2, or one of the names."
std::string ListHint(const SettingInfo& row) {
  std::string text = "Type ";
  for (std::int32_t v = row.min; v <= row.max; ++v) {
    if (v > row.min) text += v == row.max ? " or " : ", ";
    text += std::to_string(v);
  }
  return text + ", or one of the names.";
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

bool AskList(Terminal& tty, const SettingInfo& row, std::int64_t& selection) {
  return Ask(tty, Label(row) + " " + ListChoices(row) + " [" + Shown(row, selection) + "]: ", ListHint(row).c_str(),
             [&](std::string_view answer) {
               for (std::int32_t v = row.min; v <= row.max; ++v) {
                 if (answer == std::to_string(v) || SameWord(answer, row.choices[v - row.min])) {
                   selection = v;
                   return true;
                 }
               }
               return false;
             });
}

bool AskFlag(Terminal& tty, const std::string& label, std::int64_t& ticked) {
  return Ask(tty, label + " (y/n) [" + Shown(ticked != 0) + "]: ", "Type y or n (or 1 or 0).",
             [&](std::string_view answer) {
               for (const std::string_view word : {"y", "yes", "1", "n", "no", "0"}) {
                 if (SameWord(answer, word)) {
                   ticked = word[0] == 'y' || word[0] == '1' ? 1 : 0;
                   return true;
                 }
               }
               return false;
             });
}

// Asks for the row's control, as its kind of control takes input.
bool AskFor(Terminal& tty, std::size_t i, Controls& c) {
  const SettingInfo& row = kSettingTable[i];
  switch (row.control) {
    case FormControl::Edit:
    case FormControl::UpDown:
      return AskText(tty, Label(row), c.text[i]);
    case FormControl::List:
      return AskList(tty, row, c.values.values[i]);
    case FormControl::CheckBox:
      return AskFlag(tty, Label(row), c.values.values[i]);
  }
  return false;
}

// What the row's control shows in the summary.
std::string ShownValue(std::size_t i, const Controls& c) {
  const SettingInfo& row = kSettingTable[i];
  if (IsText(row)) return c.text[i];
  if (row.control == FormControl::List) return std::string(Shown(row, c.values.values[i])) + " " + ListChoices(row);
  return Shown(c.values.values[i] != 0);
}

// The controls as the form opens on view: an up-down's buddy shows the position it took
// inside its range, as the Windows up-downs do.
Controls Open(const OptionsView& view) {
  Controls c;
  c.values = view;
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingInfo& row = kSettingTable[i];
    if (row.control == FormControl::Edit) c.text[i] = std::to_string(view.values[i]);
    if (row.control == FormControl::UpDown)
      c.text[i] = std::to_string(UpDownPosition(static_cast<std::uint16_t>(view.values[i]), row.min, row.max));
  }
  return c;
}

// The controls read the way the Windows dialog reads its own.
OptionsReading Read(const Controls& c) {
  OptionsReading reading = c.values;
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingInfo& row = kSettingTable[i];
    if (row.control == FormControl::Edit) reading.values[i] = ReadUnsignedEdit(c.text[i]);
    if (row.control == FormControl::UpDown) reading.values[i] = ReadUpDown(c.text[i], row.min, row.max);
  }
  return reading;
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

  Controls c = Open(OpenOptions());
  tty.Write("trelkin options\n");
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    constexpr std::size_t kWidth = 26;
    const std::string label = Label(kSettingTable[i]);
    std::string line = "  " + label;
    line.append(label.size() < kWidth ? kWidth - label.size() : 1, ' ');
    tty.Write(line + ShownValue(i, c) + "\n");
  }
  tty.Write("For each setting, type a new value or press Enter to keep the one in brackets;\n"
            "type - to empty a number field. Ctrl-D cancels.\n");

  bool more = true;
  for (std::size_t i = 0; more && i < kSettingTable.size(); ++i) more = AskFor(tty, i, c);
  if (!more || AskButton(tty) != Choice::Ok) return 0;

  const OptionsReading reading = Read(c);
  // Said on the form, and answered as a Cancel: the caller must not report a save that
  // didn't happen.
  if (!AcceptOptions(reading)) {
    tty.Write("The settings could not be saved.\n");
    return 0;
  }
  return 1;
}

}  // namespace trelkin
