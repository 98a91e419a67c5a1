/*
 * Works a modal Win32 dialog from a side thread while the thread that opened it is held inside
 * ShowConfig. RunOptions ties the parts together: the side thread polls for the window, waits
 * until it answers, hands a DialogUser to the test's callback, and then checks that the window
 * goes away. DialogUser turns control ids into handles on each call and sends through SendBounded,
 * so a stuck dialog becomes a recorded failure. The two threads share the window handles and one
 * atomic flag, which says that ShowConfig has returned.
 */
#include "options_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>

#include "support/side_thread.h"

namespace trelkin::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kOwnerClass[] = L"trelkin-dialog-test-owner";

struct Search {
  const wchar_t* windowClass;
  const wchar_t* caption;
  HWND found;
};

// Returning FALSE ends the enumeration at the first visible window whose class and caption both
// match exactly. A dialog that exists but isn't shown yet is passed over, and WaitForWindow looks
// again at its next turn.
BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t windowClass[64] = {};
  wchar_t caption[128] = {};
  GetClassNameW(window, windowClass, 64);
  // Read without a message: the window's thread may not be pumping yet.
  InternalGetWindowText(window, caption, 128);
  if (std::wcscmp(windowClass, search->windowClass) == 0 && std::wcscmp(caption, search->caption) == 0 &&
      IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindNow(DWORD thread, const wchar_t* windowClass, const wchar_t* caption) {
  Search search{windowClass, caption, nullptr};
  EnumThreadWindows(thread, MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

// An indeterminate box counts as not ticked, and so does the 0 that Send returns after a failure.
bool Ticked(const DialogUser& user, int id) { return user.Send(id, BM_GETCHECK) == BST_CHECKED; }

}  // namespace

// A new field of FormState has to be added here, in PrintTo and in DialogUser::Read, or a
// difference in it goes unnoticed. Texts are compared as shown, so "044100" and "44100" differ.
bool FormState::operator==(const FormState& other) const {
  return sampleRate == other.sampleRate && maxToMix == other.maxToMix && volume == other.volume &&
         selection == other.selection && shownQuality == other.shownQuality && runthrough == other.runthrough &&
         looped == other.looped && mono == other.mono && eightBit == other.eightBit &&
         separation == other.separation && playCount == other.playCount && fadeOut == other.fadeOut;
}

void PrintTo(const FormState& form, std::ostream* out) {
  *out << "{rate \"" << Narrow(form.sampleRate) << "\", max to mix \"" << Narrow(form.maxToMix) << "\", volume \""
       << Narrow(form.volume) << "\", list entry " << form.selection << " showing \"" << Narrow(form.shownQuality)
       << "\", ticked:" << (form.runthrough ? " runthrough" : "") << (form.looped ? " looped" : "")
       << (form.mono ? " mono" : "") << (form.eightBit ? " 8-bit" : "") << ", separation \""
       << Narrow(form.separation) << "\", play count \"" << Narrow(form.playCount) << "\", fade out \""
       << Narrow(form.fadeOut) << "\"}";
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  // The first call only measures, the second fills. The length passed leaves out the terminator,
  // so n does too: a single "é" is one wide character and gives n = 2.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
  }
  return utf8;
}

bool HaveDisplay() {
  // Wine passes the Unix environment on, DISPLAY included.
  wchar_t display[256] = {};
  // The result is 0 when the variable is unset or empty. A value too long for the buffer gives the
  // size it needs, which still counts as a display.
  return GetEnvironmentVariableW(L"DISPLAY", display, 256) > 0;
}

void DrawOwnFrames() {
  std::wstring program(MAX_PATH, L'\0');
  program.resize(GetModuleFileNameW(nullptr, &program[0], MAX_PATH));
  // Keeps the file name alone: "C:\out\tests.exe" becomes "tests.exe". With no separator, npos + 1
  // wraps to 0 and nothing is erased.
  program.erase(0, program.find_last_of(L"\\/") + 1);
  // Per program, so that nothing else in the Wine prefix changes.
  const std::wstring path = L"Software\\Wine\\AppDefaults\\" + program + L"\\X11 Driver";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return;  // only slower
  }
  static constexpr wchar_t kNo[] = L"N";
  // REG_SZ data includes its terminator, and sizeof counts it: two wide characters, 4 bytes.
  RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo), sizeof kNo);
  RegCloseKey(key);
}

LRESULT SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  // The window's answer comes back through result, apart from the call's own success, so an answer
  // of 0 isn't mistaken for a timeout. Callers that get 0 after a failure carry on with it.
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL,
                           static_cast<UINT>(kWindowLimit.count()), &result)) {
    ADD_FAILURE() << "window " << window << " did not answer message 0x" << std::hex << message << " (error "
                  << std::dec << GetLastError() << ")";
    return 0;
  }
  return static_cast<LRESULT>(result);
}

std::wstring TextOf(HWND window) {
  const auto length = SendBounded(window, WM_GETTEXTLENGTH, 0, 0);
  // One more than the length, as WM_GETTEXT counts the terminator in the buffer size but not in
  // its result: "44100" needs 6 and returns 5, and the resize then drops the terminator. After a
  // failed length request the buffer holds one character and the text comes out empty.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto copied = SendBounded(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::vector<std::wstring> ChildTexts(HWND window) {
  std::vector<HWND> children;
  // EnumChildWindows also reaches children of children, so the texts of nested controls are in the
  // list too. The messages are sent only after the enumeration has finished.
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  std::vector<std::wstring> texts;
  for (HWND child : children) texts.push_back(TextOf(child));
  return texts;
}

HWND WaitForWindow(DWORD thread, const wchar_t* windowClass, const wchar_t* caption,
                   const std::function<bool()>& giveUp) {
  const auto deadline = Clock::now() + kWindowLimit;
  for (;;) {
    // Looks before it asks giveUp or the clock, so a window already on screen is found even if
    // giveUp would say yes.
    if (HWND found = FindNow(thread, windowClass, caption)) return found;
    if (giveUp() || Clock::now() >= deadline) return nullptr;
    Sleep(10);
  }
}

bool WaitUntilGone(HWND window) {
  const auto deadline = Clock::now() + kWindowLimit;
  while (IsWindow(window)) {
    if (Clock::now() >= deadline) return false;
    Sleep(10);
  }
  return true;
}

HWND DialogUser::Control(int id) const {
  HWND control = GetDlgItem(dialog_, id);
  if (!control) ADD_FAILURE() << "the dialog has no control " << id;
  return control;
}

LRESULT DialogUser::Send(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
  HWND control = Control(id);
  return control ? SendBounded(control, message, wParam, lParam) : 0;
}

FormState DialogUser::Read() const {
  FormState form;
  form.sampleRate = Text(kSampleRate);
  form.maxToMix = Text(kMaxToMix);
  form.volume = Text(kVolume);
  // CB_GETCURSEL answers CB_ERR, which is -1, when no entry is selected, the same value FormState
  // uses for none.
  form.selection = static_cast<int>(Send(kQuality, CB_GETCURSEL));
  form.shownQuality = Text(kQuality);
  form.runthrough = Ticked(*this, kRunthrough);
  form.looped = Ticked(*this, kLooped);
  form.mono = Ticked(*this, kMono);
  form.eightBit = Ticked(*this, kEightBit);
  form.separation = Text(kSeparation);
  form.playCount = Text(kPlayCount);
  form.fadeOut = Text(kFadeOut);
  return form;
}

std::wstring DialogUser::Text(int id) const {
  HWND control = Control(id);
  return control ? TextOf(control) : std::wstring();
}

void DialogUser::Type(int id, const std::wstring& text) const {
  // 0 to -1 selects the whole text, so the first character replaces it and the rest follow at the
  // caret. The check at the end catches an edit that refuses, drops or alters a character.
  Send(id, EM_SETSEL, 0, -1);
  // lParam 1: a repeat count of one, as a key press gives.
  if (text.empty()) {
    Send(id, WM_CHAR, VK_BACK, 1);
  } else {
    for (const wchar_t c : text) Send(id, WM_CHAR, c, 1);
  }
  EXPECT_EQ(Narrow(Text(id)), Narrow(text)) << "what control " << id << " holds after typing";
}

void DialogUser::Click(int id) {
  // Records that closing was asked for, not that it happened; RunOptions waits for the window to
  // go. A test that ends the dialog in another way, such as ClickLater(IDOK), still counts as
  // having left it open.
  if (id == IDOK || id == IDCANCEL) closed_ = true;
  Send(id, BM_CLICK);
}

// A sent click would return only once the modal box had closed, so the caller could never work
// that box and would run into kWindowLimit.
void DialogUser::ClickLater(int id) const {
  HWND control = Control(id);
  if (control) {
    EXPECT_TRUE(PostMessageW(control, BM_CLICK, 0, 0));
  }
}

void DialogUser::Select(int index) const {
  // CB_SETCURSEL doesn't notify the parent, so without the WM_COMMAND below the list would show
  // the new entry while the dialog's handler never heard of it.
  Send(kQuality, CB_SETCURSEL, static_cast<WPARAM>(index));
  SendBounded(dialog_, WM_COMMAND, MAKEWPARAM(kQuality, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Control(kQuality)));
}

int RunOptions(const PluginDescriptor& slots, HWND owner, const std::function<void(DialogUser&)>& user) {
  // Taken on the opening thread, as the dialog's windows belong to it; inside the lambda this call
  // would give the side thread's id.
  const DWORD self = GetCurrentThreadId();
  std::atomic<bool> returned{false};
  SideThread driver([&] {
    const HWND dialog = WaitForWindow(self, kDialogClass, kDialogCaption, [&] { return returned.load(); });
    if (!dialog) {
      ADD_FAILURE() << (returned ? "ShowConfig returned without showing the options dialog"
                                 : "the options dialog did not appear");
      return;
    }
    // Answered only once the dialog's thread pumps messages, that is, once the dialog
    // has been initialised and is waiting for the user.
    SendBounded(dialog, WM_NULL, 0, 0);
    DialogUser session(dialog);
    user(session);
    if (!session.closed()) {
      // Added only when the test has no failure yet, so that a failed assertion that cut the
      // callback short isn't followed by a second message about the same cause.
      if (!::testing::Test::HasFailure()) ADD_FAILURE() << "the dialog was left open";
      // An open About box runs its own modal loop within the dialog's, and ShowConfig can't return
      // until both end, so its OK is posted ahead of the dialog's Cancel.
      if (HWND box = FindNow(self, kDialogClass, kAboutBoxCaption)) PostMessageW(box, WM_COMMAND, IDOK, 0);
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    EXPECT_TRUE(WaitUntilGone(dialog)) << "the options dialog is still open";
  });
  if (!driver.started()) {
    // Nothing would close the dialog: its modal loop would never return.
    ADD_FAILURE() << "cannot start the thread that works the dialog (error " << GetLastError() << ")";
    return -1;
  }
  const int result = slots.ShowConfig(owner);
  // Set before Join, so that a side thread still polling for a dialog that never appeared gives up
  // at its next turn instead of waiting out the limit.
  returned = true;
  driver.Join();
  return result;
}

OwnerWindow::OwnerWindow() {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kOwnerClass;
  // Registered by the first owner of the process; later ones find it there.
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    ADD_FAILURE() << "cannot register the owner's window class (error " << GetLastError() << ")";
    return;
  }
  window_ = CreateWindowExW(0, kOwnerClass, L"trelkin dialog test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 640, 40,
                            320, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window_) ADD_FAILURE() << "cannot create the owner window (error " << GetLastError() << ")";
}

// DestroyWindow works only on the thread that created the window, so an owner must be destroyed on
// the thread that constructed it. After a failed constructor window_ is null and there is nothing
// to destroy.
OwnerWindow::~OwnerWindow() {
  if (window_) DestroyWindow(window_);
}

}  // namespace trelkin::testing
