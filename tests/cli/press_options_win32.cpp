// Answers trelkin-host's options dialog as a user would, from outside the host's process:
//
//   press_options ok|cancel [VOLUME]
//
// starts trelkin-host.exe options (beside this program) on the same standard streams,
// waits for the dialog the host shows, types VOLUME into its volume field if given, and
// presses the button. Exits with the host's exit code; without a display to show the
// dialog on it says so (a CTest skip) and exits 1.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>
#include <string>

namespace {

// The dialog's caption, the volume field's id and the wait for the dialog, as the
// dialog's own tests (tests/dialog/options_window.h) know them.
constexpr wchar_t kDialogClass[] = L"#32770";
constexpr wchar_t kDialogCaption[] = L"DUMB Options";
constexpr int kVolumeField = 1004;
constexpr DWORD kWindowLimitMs = 20000;

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  Search& search = *reinterpret_cast<Search*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t windowClass[64] = {};
  wchar_t caption[128] = {};
  GetClassNameW(window, windowClass, 64);
  InternalGetWindowText(window, caption, 128);
  if (process != search.process || std::wcscmp(windowClass, kDialogClass) != 0 ||
      std::wcscmp(caption, kDialogCaption) != 0 || !IsWindowVisible(window)) {
    return TRUE;
  }
  search.found = window;
  return FALSE;
}

// The dialog of the process once it is on screen, or nullptr when the process ended first
// or the wait ran out.
HWND WaitForDialog(const PROCESS_INFORMATION& host) {
  for (DWORD waited = 0; waited < kWindowLimitMs; waited += 50) {
    Search search = {host.dwProcessId, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (WaitForSingleObject(host.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count < 2 || (std::wcscmp(arguments[1], L"ok") != 0 && std::wcscmp(arguments[1], L"cancel") != 0)) {
    std::fprintf(stderr, "usage: press_options ok|cancel [VOLUME]\n");
    return 2;
  }
  const int button = std::wcscmp(arguments[1], L"ok") == 0 ? IDOK : IDCANCEL;
  const std::wstring volume = count > 2 ? arguments[2] : L"";
  LocalFree(arguments);

  wchar_t display[256] = {};
  if (GetEnvironmentVariableW(L"DISPLAY", display, 256) == 0) {
    std::fprintf(stderr, "press_options: no display to show the dialog on\n");
    return 1;
  }

  std::wstring host(MAX_PATH, L'\0');
  host.resize(GetModuleFileNameW(nullptr, &host[0], MAX_PATH));
  host.erase(host.find_last_of(L"\\/") + 1);
  host += L"trelkin-host.exe";
  std::wstring commandLine = L"\"" + host + L"\" options";
  // The host writes to this program's standard streams, which the check reads.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(host.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "press_options: cannot start trelkin-host.exe (error %lu)\n", GetLastError());
    return 1;
  }
  const HWND dialog = WaitForDialog(process);
  if (!dialog) {
    std::fprintf(stderr, "press_options: trelkin-host showed no dialog\n");
    TerminateProcess(process.hProcess, 1);
  } else {
    if (!volume.empty()) SendMessageW(GetDlgItem(dialog, kVolumeField), WM_SETTEXT, 0,
                                      reinterpret_cast<LPARAM>(volume.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  }
  if (WaitForSingleObject(process.hProcess, kWindowLimitMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "press_options: trelkin-host didn't end after the button\n");
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return dialog ? static_cast<int>(code) : 1;
}
