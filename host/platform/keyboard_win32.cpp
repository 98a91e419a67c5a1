// play's keys in a Windows console, through the C run-time's unbuffered console reads.

#include <conio.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "keyboard.h"

namespace trelkin::host {

Keyboard::Keyboard() {
  DWORD mode;
  active_ = _isatty(_fileno(stdin)) && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

Keyboard::~Keyboard() = default;

Key Keyboard::Read() {
  if (!active_ || !_kbhit()) return Key::None;
  const int key = _getch();
  // The arrows arrive as 0 or 0xE0, then a scan code; Shift is read from the keyboard's
  // state.
  if (key == 0 || key == 0xE0) {
    const int scan = _getch();
    const bool shifted = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (scan == 'M') return shifted ? Key::StepForward : Key::Forward;
    if (scan == 'K') return shifted ? Key::StepBack : Key::Back;
    return Key::None;
  }
  return KeyFor(key);
}

}  // namespace trelkin::host
