// A run's own settings store on Windows: a volatile registry key, which this process
// sees in place of HKEY_CURRENT_USER (RegOverridePredefKey), so that the plug-in reads
// and writes it where it would read the user's key. Volatile, so that even a run that
// is killed leaves nothing past the session.

#include <windows.h>

#include <string>

#include "private_store.h"
#include "settings_store.h"

namespace trelkin::host {
namespace {

std::string Reason(const char* what, LONG status) {
  return std::string(what) + " (error " + std::to_string(status) + ")";
}

}  // namespace

std::string UserStoreLocation() {
  const std::wstring key = kRegistryKey;
  return "the registry, HKEY_CURRENT_USER\\" + std::string(key.begin(), key.end());  // ASCII
}

std::unique_ptr<PrivateStore> PrivateStore::Install(const Settings& settings, std::string* error) {
  // Right under HKEY_CURRENT_USER: creating a volatile key creates the keys missing on
  // its way volatile too, and a volatile Software\Kelvarin would keep the plug-in from
  // ever saving the user's settings beneath it (a lasting key can't live under one) for
  // the rest of the session.
  const std::wstring name = L"trelkin-host run " + std::to_wstring(GetCurrentProcessId());
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    if (error) *error = Reason("cannot make a settings store for this run", status);
    return nullptr;
  }
  std::unique_ptr<PrivateStore> store(new PrivateStore);
  store->key_ = key;
  store->name_ = std::string(name.begin(), name.end());  // ASCII
  // Made volatile here: under a volatile key the store's own code, which asks for a
  // lasting key, could not make it.
  HKEY inner = nullptr;
  status = RegCreateKeyExW(key, kRegistryKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &inner, nullptr);
  if (status == ERROR_SUCCESS) RegCloseKey(inner);
  if (status == ERROR_SUCCESS) status = RegOverridePredefKey(HKEY_CURRENT_USER, key);
  if (status != ERROR_SUCCESS) {
    if (error) *error = Reason("cannot make a settings store for this run", status);
    return nullptr;
  }
  if (!SaveSettings(settings)) {
    if (error) *error = "cannot write the settings store for this run";
    return nullptr;
  }
  return store;
}

// A killed run's volatile key goes with the session.
void PrivateStore::DeleteOnInterrupt() {}

PrivateStore::~PrivateStore() {
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  HKEY key = static_cast<HKEY>(key_);
  if (!key) return;
  RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  const std::wstring name(name_.begin(), name_.end());
  RegDeleteKeyW(HKEY_CURRENT_USER, name.c_str());
}

}  // namespace trelkin::host
