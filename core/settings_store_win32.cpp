// The settings store on Windows: eight REG_DWORD values under
// HKEY_CURRENT_USER\Software\Kelvarin\TRELKIN.

#include <windows.h>

#include "settings_store.h"

namespace trelkin {
namespace {

constexpr const wchar_t* kKey = L"Software\\Kelvarin\\TRELKIN";

// The value names are plain ASCII; the registry wants them wide.
void WideName(const char* name, wchar_t (&wide)[32]) {
  std::size_t i = 0;
  for (; name[i] && i + 1 < 32; ++i) wide[i] = static_cast<wchar_t>(name[i]);
  wide[i] = 0;
}

}  // namespace

void LoadSettings(Settings& settings) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (const SettingInfo& info : kSettingTable) {
    wchar_t name[32];
    WideName(info.name, name);
    // Straight into the field, whatever the value's type: data that doesn't fit in 4
    // bytes fails the query and leaves the field as it was.
    DWORD size = sizeof(std::int32_t);
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&(settings.*info.field)), &size);
  }
  RegCloseKey(key);
}

void SaveSettings(const Settings& settings) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  for (const SettingInfo& info : kSettingTable) {
    wchar_t name[32];
    WideName(info.name, name);
    const DWORD value = static_cast<DWORD>(settings.*info.field);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  RegCloseKey(key);
}

}  // namespace trelkin
