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
  unsigned char keys[8];
  const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
  if (n <= 0) return Key::None;
  // The arrows arrive as ESC [ C and ESC [ D (or ESC O C, ESC O D).
  if (n >= 3 && keys[0] == 0x1B && (keys[1] == '[' || keys[1] == 'O')) {
    if (keys[2] == 'C') return Key::Forward;
    if (keys[2] == 'D') return Key::Back;
    return Key::None;
  }
  switch (keys[0]) {
    case ' ': return Key::Pause;
    case 'n': case 'N': return Key::Next;
    case 'q': case 'Q': return Key::Quit;
    default: return Key::None;
  }
}

}  // namespace trelkin::host
