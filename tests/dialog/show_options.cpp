// Shows the options dialog through the plug-in's ShowConfig slot, with no owner, until it
// is told to close it: for taking pictures of the dialog (tools/screenshot.sh).
//
//   show_options [READY_FILE]
//
// Once the dialog is on screen and drawn, READY_FILE is created, holding the dialog's
// window handle; the dialog is then cancelled as soon as READY_FILE is deleted, or after
// a minute. Without READY_FILE the dialog stays until the user closes it. Exits with
// ShowConfig's result: 1 after OK, 0 after Cancel.

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "options_window.h"
#include "plugin_host.h"
#include "support/side_thread.h"

namespace {

using trelkin::testing::kDialogCaption;
using trelkin::testing::kDialogClass;

// READY_FILE as Windows has it, in UTF-16, or "" when not given.
std::wstring ReadyFileArgument() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments) return L"";
  const std::wstring ready = count > 1 ? arguments[1] : L"";
  LocalFree(arguments);
  return ready;
}

BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  wchar_t windowClass[64] = {};
  wchar_t caption[128] = {};
  GetClassNameW(window, windowClass, 64);
  InternalGetWindowText(window, caption, 128);
  if (std::wcscmp(windowClass, kDialogClass) != 0 || std::wcscmp(caption, kDialogCaption) != 0 ||
      !IsWindowVisible(window)) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(param) = window;
  return FALSE;
}

HWND FindDialog(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, MatchDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Waits for the dialog, has it drawn, announces it in ready, and cancels it once ready
// is gone.
void Watch(DWORD thread, const std::wstring& ready, const std::atomic<bool>& returned) {
  HWND dialog = nullptr;
  for (int i = 0; i < 2000 && !dialog && !returned; ++i) {  // 20 s
    dialog = FindDialog(thread);
    if (!dialog) Sleep(10);
  }
  if (!dialog) return;
  DWORD_PTR ignored = 0;
  // Answered once the dialog waits for input; then every control is painted now.
  SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  const HANDLE file = CreateFileW(ready.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "show_options: cannot write the ready file\n");
  } else {
    const std::string handle = std::to_string(reinterpret_cast<std::uintptr_t>(dialog)) + "\n";
    DWORD written = 0;
    WriteFile(file, handle.data(), static_cast<DWORD>(handle.size()), &written, nullptr);
    CloseHandle(file);
  }
  for (int i = 0; i < 6000 && GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

int main() {
  trelkin::testing::DrawOwnFrames();  // with its caption, as there is no window manager
  std::string error;
  const auto host = trelkin::host::PluginHost::Load(trelkin::host::DefaultPluginPath(), &error);
  if (!host) {
    std::fprintf(stderr, "show_options: %s\n", error.c_str());
    return 2;
  }
  const trelkin::PluginDescriptor& slots = host->slots();
  slots.Init();
  std::atomic<bool> returned{false};
  std::optional<trelkin::testing::SideThread> watcher;
  const std::wstring ready = ReadyFileArgument();
  if (!ready.empty()) {
    const DWORD self = GetCurrentThreadId();
    watcher.emplace([&] { Watch(self, ready, returned); });
    if (!watcher->started()) {
      std::fprintf(stderr, "show_options: cannot start the thread that watches the ready file\n");
      slots.Quit();
      return 2;
    }
  }
  const int result = slots.ShowConfig(nullptr);
  returned = true;
  if (watcher) watcher->Join();
  slots.Quit();
  return result;
}
