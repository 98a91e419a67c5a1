// The options dialog on Windows: its template in the DLL's resources (res/resource.h),
// driven through the shared options form, and the About box from the DLL's strings.

#include <windows.h>
#include <commctrl.h>

#include <iterator>

#include "options_dialog.h"
#include "options_form.h"
#include "resource.h"

namespace trelkin {
namespace {

constexpr int kAbout = IDC_ABOUT;

// The dialog's controls for each setting: its own (an up-down's buddy edit) and, for an
// up-down, the arrows.
struct ControlIds {
  std::int32_t Settings::*field;
  int control;
  int spin;  // 0 for the others
};

constexpr ControlIds kControls[] = {
    {&Settings::sampleRate, IDC_SAMPLE_RATE, 0},
    {&Settings::itMaxToMix, IDC_MAX_TO_MIX, IDC_MAX_TO_MIX_SPIN},
    {&Settings::volume, IDC_VOLUME, IDC_VOLUME_SPIN},
    {&Settings::resamplingQuality, IDC_QUALITY, 0},
    {&Settings::initialRunthrough, IDC_RUNTHROUGH, 0},
    {&Settings::loopedPlayback, IDC_LOOPED, 0},
    {&Settings::mono, IDC_MONO, 0},
    {&Settings::eightBit, IDC_EIGHT_BIT, 0},
    {&Settings::stereoSeparation, IDC_SEPARATION, IDC_SEPARATION_SPIN},
    {&Settings::playCount, IDC_PLAY_COUNT, IDC_PLAY_COUNT_SPIN},
    {&Settings::fadeOut, IDC_FADE_OUT, IDC_FADE_OUT_SPIN},
};
static_assert(std::size(kControls) == kSettingTable.size(), "a control for every setting");

const ControlIds& IdsOf(const SettingInfo& row) {
  for (const ControlIds& ids : kControls) {
    if (ids.field == row.field) return ids;
  }
  return kControls[0];  // unreachable: the check above holds every row
}

HINSTANCE module = nullptr;  // the DLL's, for the About texts

void Show(HWND dialog, const SettingInfo& row, std::int64_t value) {
  const ControlIds& ids = IdsOf(row);
  switch (row.control) {
    case FormControl::Edit:
      SetDlgItemInt(dialog, ids.control, static_cast<UINT>(value), FALSE);
      break;
    case FormControl::UpDown:
      SendDlgItemMessageW(dialog, ids.spin, UDM_SETRANGE32, static_cast<WPARAM>(row.min), static_cast<LPARAM>(row.max));
      if (row.max > 0x7FFF) {
        // UDM_SETPOS takes a signed 16-bit position, which a range this high outgrows:
        // the view's word is the position itself.
        SendDlgItemMessageW(dialog, ids.spin, UDM_SETPOS32, 0, static_cast<LPARAM>(value & 0xFFFF));
      } else {
        SendDlgItemMessageW(dialog, ids.spin, UDM_SETPOS, 0, static_cast<LPARAM>(value));
      }
      break;
    case FormControl::List:
      for (std::int32_t v = row.min; v <= row.max; ++v) {
        const char* name = row.choices[v - row.min];
        wchar_t wide[16] = {};
        for (int i = 0; name[i] && i < 15; ++i) wide[i] = static_cast<wchar_t>(name[i]);
        SendDlgItemMessageW(dialog, ids.control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
      }
      SendDlgItemMessageW(dialog, ids.control, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
      break;
    case FormControl::CheckBox:
      CheckDlgButton(dialog, ids.control, value ? BST_CHECKED : BST_UNCHECKED);
      break;
  }
}

// An up-down's whole position word, an emptied buddy flagged as unreadable, as the form
// expects of it (an emptied field comes out at the top of its range). The up-down itself
// may not flag it: Wine's reads "" as 0, which is inside Volume's range.
std::int64_t Read(HWND dialog, const SettingInfo& row) {
  const ControlIds& ids = IdsOf(row);
  switch (row.control) {
    case FormControl::Edit:
      return GetDlgItemInt(dialog, ids.control, nullptr, FALSE);
    case FormControl::UpDown:
      if (GetWindowTextLengthW(GetDlgItem(dialog, ids.control)) == 0) return kUpDownError;
      return static_cast<std::int32_t>(SendDlgItemMessageW(dialog, ids.spin, UDM_GETPOS, 0, 0));
    case FormControl::List:
      return static_cast<int>(SendDlgItemMessageW(dialog, ids.control, CB_GETCURSEL, 0, 0));
    case FormControl::CheckBox:
      return IsDlgButtonChecked(dialog, ids.control) == BST_CHECKED ? 1 : 0;
  }
  return 0;
}

void Initialise(HWND dialog) {
  const OptionsView view = OpenOptions();
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) Show(dialog, kSettingTable[i], view.values[i]);
}

void Accept(HWND dialog) {
  OptionsReading reading{};
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) reading.values[i] = Read(dialog, kSettingTable[i]);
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
