// play's keys on a POSIX terminal: non-canonical mode without echo, and reads that
// return at once.

#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "keyboard.h"

namespace trelkin::host {

Keyboard::Keyboard() {
  termios settings;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &settings) != 0) return;
  static_assert(sizeof settings <= sizeof saved_, "room for the terminal's settings");
  std::memcpy(saved_, &settings, sizeof settings);
  settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  active_ = tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
}

Keyboard::~Keyboard() {
  if (!active_) return;
  termios settings;
  std::memcpy(&settings, saved_, sizeof settings);
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

Key Keyboard::Read() {
  if (!active_) return Key::None;
  unsigned char key = 0;
  if (read(STDIN_FILENO, &key, 1) != 1) return Key::None;
  // The arrows arrive all at once as ESC [ C and ESC [ D (or ESC O C, ESC O D), and
  // with Shift as ESC [ 1 ; 2 C and ESC [ 1 ; 2 D.
  if (key == 0x1B) {
    unsigned char rest[5] = {};
    const ssize_t n = read(STDIN_FILENO, rest, sizeof rest);
    if (n < 2 || (rest[0] != '[' && rest[0] != 'O')) return Key::None;
    const unsigned char last = rest[n - 1];
    const bool shifted = n == 5 && std::memcmp(rest + 1, "1;2", 3) == 0;
    if (n != 2 && !shifted) return Key::None;
    if (last == 'C') return shifted ? Key::StepForward : Key::Forward;
    if (last == 'D') return shifted ? Key::StepBack : Key::Back;
    return Key::None;
  }
  return KeyFor(key);
}

}  // namespace trelkin::host
