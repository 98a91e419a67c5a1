#pragma once
// play's keys, read from the terminal without waiting: space pauses and goes on, left
// and right seek 10 s back and forth, n goes to the next file, q quits. One
// implementation per system.

namespace trelkin::host {

enum class Key { None, Pause, Back, Forward, Next, Quit };

class Keyboard {
 public:
  // Takes keys one by one, unechoed, when standard input is a terminal; else Read
  // always gives Key::None.
  Keyboard();
  // Gives the terminal its settings back.
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The next key pressed, or Key::None when none is waiting.
  Key Read();

 private:
  bool active_ = false;
  unsigned char saved_[64] = {};  // POSIX: the terminal's settings before
};

}  // namespace trelkin::host
