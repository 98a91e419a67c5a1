// The settings store on Windows: eight REG_DWORD values under the key kRegistryKey of
// HKEY_CURRENT_USER.

#include <windows.h>

#include "settings_store.h"

namespace trelkin {
namespace {

// The registry keeps each value whole, but a load between two values of a save would
// take some settings of that save and some of the one before. Loads and saves in every
// process of the user's session take turns through this mutex. A holder that hangs
// stops nobody for long: past the wait, the store is used as it is.
constexpr const wchar_t* kLockName = L"Local\\trelkin-settings-store";
constexpr DWORD kLockWaitMs = 2000;

class StoreLock {
 public:
  StoreLock() : mutex_(CreateMutexW(nullptr, FALSE, kLockName)) {
    if (!mutex_) return;
    const DWORD waited = WaitForSingleObject(mutex_, kLockWaitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;  // abandoned: its holder died
  }
  ~StoreLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  HANDLE mutex_;
  bool held_ = false;
};

// The value names are plain ASCII; the registry wants them wide.
void WideName(const char* name, wchar_t (&wide)[32]) {
  std::size_t i = 0;
  for (; name[i] && i + 1 < 32; ++i) wide[i] = static_cast<wchar_t>(name[i]);
  wide[i] = 0;
}

}  // namespace

void LoadSettings(Settings& settings) {
  const StoreLock lock;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (const SettingInfo& info : kSettingTable) {
    wchar_t name[32];
    WideName(info.name, name);
    // Whatever the value's type: data that doesn't fit in 4 bytes fails the query and
    // leaves the field as it was, and shorter data replaces its low bytes. Read into a
    // copy, as the buffer's contents are undefined when the query fails.
    std::int32_t value = settings.*info.field;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS) {
      settings.*info.field = value;
    }
  }
  RegCloseKey(key);
}

bool SaveSettings(const Settings& settings) {
  const StoreLock lock;
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // One value at a time, as the registry stores them; the lock keeps loads out meanwhile.
  bool stored = true;
  for (const SettingInfo& info : kSettingTable) {
    wchar_t name[32];
    WideName(info.name, name);
    const DWORD value = static_cast<DWORD>(settings.*info.field);
    if (RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
        ERROR_SUCCESS) {
      stored = false;  // and the others are still tried
    }
  }
  RegCloseKey(key);
  return stored;
}

bool SettingsFileLocation(char*, std::size_t) { return false; }

}  // namespace trelkin
