#pragma once
// Working the options dialog as a user would. The thread that opens it through the
// plug-in's ShowConfig slot sits in the dialog's modal loop, as the player's would; a
// second thread finds the dialog on screen, reads its controls, types, ticks, picks and
// presses buttons, all through window messages, as Windows delivers a user's input.

#include <windows.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host_interface.h"

namespace trelkin::testing {

// The controls of dialog template 301. Written out here on purpose, not taken from
// res/resource.h: the tests check the dialog against the table of ids that the player's
// users and tools know, not against the dialog's own code.
enum ControlId : int {
  kSampleRate = 1001,
  kMaxToMix = 1002,
  kMaxToMixSpin = 1003,
  kVolume = 1004,
  kVolumeSpin = 1005,
  kQuality = 1006,
  kRunthrough = 1007,
  kLooped = 1008,
  kMono = 1009,
  kEightBit = 1010,
  kAbout = 1011,
  kSeparation = 1012,
  kSeparationSpin = 1013,
  kPlayCount = 1014,
  kPlayCountSpin = 1015,
  kFadeOut = 1016,
  kFadeOutSpin = 1017,
};

inline constexpr wchar_t kDialogClass[] = L"#32770";
inline constexpr wchar_t kDialogCaption[] = L"DUMB Options";
inline constexpr wchar_t kAboutBoxCaption[] = L"About";

// How long a window may take to appear or to go, and a control to answer a message: far
// beyond what Wine needs, so that only a real fault makes a test fail instead of hang.
inline constexpr std::chrono::milliseconds kWindowLimit{20000};

// What the dialog's controls show.
struct FormState {
  std::wstring sampleRate;  // the edits' text
  std::wstring maxToMix;
  std::wstring volume;
  int selection = -1;        // the resampling list's current entry; -1 for none
  std::wstring shownQuality;  // what the closed list shows
  bool runthrough = false;   // the check boxes
  bool looped = false;
  bool mono = false;
  bool eightBit = false;
  std::wstring separation;  // the edits after the boxes
  std::wstring playCount;
  std::wstring fadeOut;

  bool operator==(const FormState& other) const;
  bool operator!=(const FormState& other) const { return !(*this == other); }
};
void PrintTo(const FormState& form, std::ostream* out);

// UTF-16 to UTF-8, for messages and comparisons with the About texts.
std::string Narrow(const std::wstring& wide);

// Whether there is an X display for Wine to show windows on.
bool HaveDisplay();

// Has Wine draw this program's windows whole, frames and captions included, instead of
// leaving the frames to a window manager. Under Xvfb there is none, and Wine then waits
// two seconds, each time such a window is hidden, for one to answer. Wine's X11 driver
// reads the setting when it starts, so this must come before the program's first window.
void DrawOwnFrames();

// message sent to window, with a bound: a window that doesn't answer fails the test, and
// 0 is returned, rather than the test hanging.
LRESULT SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window's text (WM_GETTEXT), and those of its child windows.
std::wstring TextOf(HWND window);
std::vector<std::wstring> ChildTexts(HWND window);

// A visible top-level window of thread with this class and caption, once there is one;
// nullptr after kWindowLimit, or as soon as giveUp() says so.
HWND WaitForWindow(DWORD thread, const wchar_t* windowClass, const wchar_t* caption,
                   const std::function<bool()>& giveUp);
// Whether window is gone within kWindowLimit.
bool WaitUntilGone(HWND window);

// The open dialog, from the user's side.
class DialogUser {
 public:
  explicit DialogUser(HWND dialog) : dialog_(dialog) {}

  HWND dialog() const { return dialog_; }
  HWND Control(int id) const;
  LRESULT Send(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  FormState Read() const;
  std::wstring Text(int id) const;

  // Replaces an edit's text by typing: the whole text is selected, as a double click
  // would, then each character is typed over it; "" presses Backspace over it instead.
  void Type(int id, const std::wstring& text) const;
  // Clicks a button (BM_CLICK) and returns once it has acted.
  void Click(int id);
  // Clicks a button whose action doesn't end soon, as a modal box's does: the click is
  // posted, and acted on by the dialog's thread after this returns.
  void ClickLater(int id) const;
  // Picks entry index in the resampling list, and tells the dialog (CBN_SELCHANGE), as
  // the list does when the user picks with the mouse or the keyboard.
  void Select(int index) const;

  // Whether OK or Cancel has been clicked.
  bool closed() const { return closed_; }

 private:
  HWND dialog_;
  bool closed_ = false;
};

// Opens the options through slots.ShowConfig(owner) on this thread, while user works
// the dialog from another; ShowConfig's result. When user returns without closing the
// dialog (a failed assertion), it is cancelled, so that ShowConfig always returns.
int RunOptions(const PluginDescriptor& slots, HWND owner, const std::function<void(DialogUser&)>& user);

// A plain top-level window to own the dialog, as the player's main window does.
class OwnerWindow {
 public:
  OwnerWindow();
  ~OwnerWindow();
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND handle() const { return window_; }

 private:
  HWND window_ = nullptr;
};

}  // namespace trelkin::testing
