// The options dialog on Windows: its template in the DLL's resources (res/resource.h),
// driven through the shared options form, and the About box from the DLL's strings.

#include <windows.h>
#include <commctrl.h>

#include "options_dialog.h"
#include "options_form.h"
#include "resource.h"

namespace trelkin {
namespace {

enum Control : int {
  kSampleRate = IDC_SAMPLE_RATE,
  kMaxToMix = IDC_MAX_TO_MIX,
  kMaxToMixSpin = IDC_MAX_TO_MIX_SPIN,
  kVolume = IDC_VOLUME,
  kVolumeSpin = IDC_VOLUME_SPIN,
  kQuality = IDC_QUALITY,
  kRunthrough = IDC_RUNTHROUGH,
  kLooped = IDC_LOOPED,
  kMono = IDC_MONO,
  kEightBit = IDC_EIGHT_BIT,
  kAbout = IDC_ABOUT,
};

HINSTANCE module = nullptr;  // the DLL's, for the About texts

void SetRange(HWND dialog, int spin, std::int32_t Settings::*field) {
  const SettingInfo& info = SettingFor(field);
  SendDlgItemMessageW(dialog, spin, UDM_SETRANGE32, static_cast<WPARAM>(info.min), static_cast<LPARAM>(info.max));
}

void Tick(HWND dialog, int box, bool on) { CheckDlgButton(dialog, box, on ? BST_CHECKED : BST_UNCHECKED); }

bool Ticked(HWND dialog, int box) { return IsDlgButtonChecked(dialog, box) == BST_CHECKED; }

void Initialise(HWND dialog) {
  const OptionsView view = OpenOptions();
  SetRange(dialog, kMaxToMixSpin, &Settings::itMaxToMix);
  SetRange(dialog, kVolumeSpin, &Settings::volume);
  for (const char* name : kResamplingNames) {
    wchar_t wide[16] = {};
    for (int i = 0; name[i] && i < 15; ++i) wide[i] = static_cast<wchar_t>(name[i]);
    SendDlgItemMessageW(dialog, kQuality, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
  }
  SetDlgItemInt(dialog, kSampleRate, view.sampleRate, FALSE);
  SendDlgItemMessageW(dialog, kMaxToMixSpin, UDM_SETPOS, 0, view.maxToMixPos);
  SendDlgItemMessageW(dialog, kVolumeSpin, UDM_SETPOS, 0, view.volumePos);
  SendDlgItemMessageW(dialog, kQuality, CB_SETCURSEL, static_cast<WPARAM>(view.selection), 0);
  Tick(dialog, kRunthrough, view.runthrough);
  Tick(dialog, kLooped, view.looped);
  Tick(dialog, kMono, view.mono);
  Tick(dialog, kEightBit, view.eightBit);
}

// An up-down's whole position word, an emptied buddy flagged as unreadable, as the form
// expects of it (an emptied field comes out at the top of its range). The up-down itself
// may not flag it: Wine's reads "" as 0, which is inside Volume's range.
std::int32_t SpinPosition(HWND dialog, int spin, int buddy) {
  if (GetWindowTextLengthW(GetDlgItem(dialog, buddy)) == 0) return kUpDownError;
  return static_cast<std::int32_t>(SendDlgItemMessageW(dialog, spin, UDM_GETPOS, 0, 0));
}

void Accept(HWND dialog) {
  OptionsReading reading;
  reading.sampleRate = GetDlgItemInt(dialog, kSampleRate, nullptr, FALSE);
  reading.maxToMixPos = SpinPosition(dialog, kMaxToMixSpin, kMaxToMix);
  reading.volumePos = SpinPosition(dialog, kVolumeSpin, kVolume);
  reading.selection = static_cast<int>(SendDlgItemMessageW(dialog, kQuality, CB_GETCURSEL, 0, 0));
  reading.runthrough = Ticked(dialog, kRunthrough);
  reading.looped = Ticked(dialog, kLooped);
  reading.mono = Ticked(dialog, kMono);
  reading.eightBit = Ticked(dialog, kEightBit);
  AcceptOptions(reading);
}

int ShowAboutBox(HWND owner) {
  if (!owner) return 0;
  wchar_t caption[260] = {};
  wchar_t text[520] = {};
  LoadStringW(module, IDS_ABOUT_CAPTION, caption, 260);
  LoadStringW(module, IDS_ABOUT_TEXT, text, 520);
  MessageBoxW(owner, text, caption, MB_OK | MB_ICONINFORMATION);
  return 1;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    Initialise(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  switch (LOWORD(wParam)) {
    case IDOK:
      Accept(dialog);
      EndDialog(dialog, 1);
      return 1;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return 1;
    case kAbout:
      return ShowAboutBox(dialog);
    default:
      return 0;
  }
}

}  // namespace

int OptionsDialog(void* moduleHandle, void* owner) {
  module = static_cast<HINSTANCE>(moduleHandle);
  InitCommonControls();  // registers the up-down class
  return static_cast<int>(DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_OPTIONS), static_cast<HWND>(owner), DialogProc, 0));
}

}  // namespace trelkin
