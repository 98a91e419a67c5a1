#pragma once
// play's keys, read from the terminal without waiting: space pauses and goes on, left
// and right seek 10 s back and forth, Shift with them or , and . seek 1 s, n goes to
// the next file, p or b to the previous one, h or ? shows the keys, q quits. One
// implementation per system.

namespace trelkin::host {

enum class Key { None, Pause, Back, Forward, StepBack, StepForward, Next, Previous, Help, Quit };

// The keys, as shown once at the start of play and again at h or ?.
inline constexpr const char* kKeysHelp =
    "keys: space pause, left/right seek 10 s, shift or ,/. 1 s, n next file, p previous file, h help, q quit";

// What a key that isn't an arrow asks for.
inline Key KeyFor(int c) {
  switch (c) {
    case ' ': return Key::Pause;
    case ',': return Key::StepBack;
    case '.': return Key::StepForward;
    case 'n': case 'N': return Key::Next;
    case 'p': case 'P': case 'b': case 'B': return Key::Previous;
    case 'h': case 'H': case '?': return Key::Help;
    case 'q': case 'Q': return Key::Quit;
    default: return Key::None;
  }
}

// Where the decode loop's keys come from: the terminal, or a test's script.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key pressed, or Key::None when none is waiting; keys typed ahead come one
  // by one.
  virtual Key Read() = 0;
};

class Keyboard final : public KeySource {
 public:
  // Takes keys one by one, unechoed, when standard input is a terminal; else Read
  // always gives Key::None.
  Keyboard();
  // Gives the terminal its settings back.
  ~Keyboard() override;
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  Key Read() override;
  // Whether keys are read at all.
  bool active() const { return active_; }

 private:
  bool active_ = false;
  unsigned char saved_[64] = {};  // POSIX: the terminal's settings before
};

}  // namespace trelkin::host
