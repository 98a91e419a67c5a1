// The private store where the settings live in the registry. The store always opens
// HKEY_CURRENT_USER\Software\Kelvarin\TRELKIN; RegOverridePredefKey makes this process's
// HKEY_CURRENT_USER a fresh key of its own, HKCU\Software\trelkin-tests\<pid>-<test>, so
// the store is found inside it, the plug-in DLL's copy included, while every other test
// process of the same Wine prefix works in a key of its own. Loads and saves run in the
// test's own process: a second process could not see the override.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "settings_store.h"
#include "support/registry_values.h"
#include "support/settings_fixture.h"
#include "support/store_fixture.h"
#include "test_env.h"

namespace trelkin::testing {
namespace {

constexpr const wchar_t* kTestsKey = L"Software\\trelkin-tests";
constexpr const wchar_t* kStoreKey = kRegistryKey;

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
std::wstring Widen(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

// The key that stands in for HKEY_CURRENT_USER, from the first UsePrivateStore to the end
// of the process, when it is deleted, so that runs leave no keys behind in the prefix.
class PrivateRoot {
 public:
  static PrivateRoot& Instance() {
    static PrivateRoot root;
    return root;
  }
  PrivateRoot(const PrivateRoot&) = delete;
  PrivateRoot& operator=(const PrivateRoot&) = delete;
  ~PrivateRoot() { Release(); }

  // Replaces the current root, if any, with a fresh empty one named after the running
  // test; the name as a path from the real HKEY_CURRENT_USER, or "" on failure.
  std::string Renew() {
    Release();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
    for (char& c : test) {
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '_';
    }
    test.resize(std::min<std::size_t>(test.size(), 180));  // key names stop at 255
    name_ = Widen(std::to_string(GetCurrentProcessId()) + "-" + test);
    const std::wstring path = std::wstring(kTestsKey) + L"\\" + name_;
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());  // a crashed earlier process's
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      ADD_FAILURE() << "cannot create the test's registry key";
      name_.clear();
      return "";
    }
    // The override keeps a handle of its own.
    const LONG overridden = RegOverridePredefKey(HKEY_CURRENT_USER, key);
    RegCloseKey(key);
    if (overridden != ERROR_SUCCESS) {
      ADD_FAILURE() << "RegOverridePredefKey failed: " << overridden;
      Release();
      return "";
    }
    return "HKEY_CURRENT_USER\\Software\\trelkin-tests\\" + std::string(name_.begin(), name_.end());
  }

 private:
  PrivateRoot() = default;

  void Release() {
    if (name_.empty()) return;
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kTestsKey) + L"\\" + name_).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, kTestsKey);  // only once no other process has a key there
    name_.clear();
  }

  std::wstring name_;
};

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value when text is a decimal 32-bit integer, as the file store would read it.
bool ParseInt32(const std::string& text, std::int32_t& value) {
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
  if (text.find('-', 1) != std::string::npos || text == "-") return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<std::int32_t>(parsed);
  return true;
}

}  // namespace

std::string UsePrivateStore() { return PrivateRoot::Instance().Renew(); }

void WriteStore(const std::string& store, const std::string& lines) {
  ASSERT_FALSE(store.empty()) << "no private store";
  // Exactly these values: whatever the store held before goes.
  RegDeleteTreeW(HKEY_CURRENT_USER, kStoreKey);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    start = end + 1;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::wstring name = Widen(Trim(line.substr(0, equals)));
    const std::string text = Trim(line.substr(equals + 1));
    std::int32_t number = 0;
    LONG result;
    if (ParseInt32(text, number)) {
      const DWORD dword = static_cast<DWORD>(number);
      result = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword);
    } else {
      const std::wstring wide = Widen(text);
      result = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                              static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }
    EXPECT_EQ(result, ERROR_SUCCESS) << line;
  }
  RegCloseKey(key);
}

void SetStoreValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void SetStoreDword(const wchar_t* name, std::int32_t value) {
  const DWORD data = static_cast<DWORD>(value);
  SetStoreValue(name, REG_DWORD, &data, sizeof data);
}

void SetStoreString(const wchar_t* name, const std::wstring& text) {
  SetStoreValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool StoreKeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::vector<std::wstring> ValuesOf(HKEY key) {
  std::vector<std::wstring> values;
  DWORD count = 0, longestName = 0, longestData = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                       &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
    ADD_FAILURE() << "the store's key can't be queried";
    return values;
  }
  std::vector<wchar_t> name(longestName + 1);
  std::vector<BYTE> data(longestData + 1);
  for (DWORD i = 0; i < count; ++i) {
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) {
      ADD_FAILURE() << "value " << i << " of the store's key can't be read";
      break;
    }
    std::wstring entry = std::wstring(name.data(), nameSize) + L":" + std::to_wstring(type) + L":";
    for (DWORD k = 0; k < dataSize; ++k) entry += std::to_wstring(data[k]) + L",";
    values.push_back(entry);
  }
  return values;
}

void AddStoredValue(const std::string& /*store*/, const char* name, std::int32_t value) {
  SetStoreDword(Widen(name).c_str(), value);
}

// The store queries each value as a 4-byte field, so every value that doesn't fit in one
// is left out whole, whatever its type; those that fit are taken (settings_store_win32_test.cpp).
std::vector<UnreadableValue> UnreadableValues() {
  const auto plant = [](DWORD type, std::vector<BYTE> bytes) {
    return [type, bytes](const std::string&, const char* name) {
      SetStoreValue(Widen(name).c_str(), type, bytes.data(), static_cast<DWORD>(bytes.size()));
    };
  };
  const auto text = [](const wchar_t* chars) {
    const std::size_t size = (std::wcslen(chars) + 1) * sizeof(wchar_t);
    std::vector<BYTE> bytes(size);
    std::memcpy(bytes.data(), chars, size);
    return bytes;
  };
  return {
      {"REG_SZ \"loud\", 10 bytes", plant(REG_SZ, text(L"loud"))},
      {"REG_SZ \"250\", 8 bytes", plant(REG_SZ, text(L"250"))},
      {"REG_QWORD 250", plant(REG_QWORD, {0xFA, 0, 0, 0, 0, 0, 0, 0})},
      {"REG_BINARY of 8 bytes", plant(REG_BINARY, {0xFA, 0, 0, 0, 0, 0, 0, 0})},
  };
}

// Each setting stored as something no store writes, or left out while something else
// stands in its place.
std::vector<GarbageStore> GarbageStores() {
  using Planter = std::function<void(const wchar_t* name)>;
  const auto everySetting = [](Planter plant) {
    return [plant](const std::string&) {
      for (const SettingInfo& info : kSettingTable) {
        ASSERT_NO_FATAL_FAILURE(plant(Widen(info.name).c_str()));
      }
    };
  };
  const auto noise = std::make_shared<std::vector<unsigned char>>(10 << 20);
  std::mt19937 random(20240611);
  for (unsigned char& b : *noise) b = static_cast<unsigned char>(random());
  return {
      {"10 MiB of random bytes",
       everySetting([noise](const wchar_t* name) {
         SetStoreValue(name, REG_BINARY, noise->data(), static_cast<DWORD>(noise->size()));
       })},
      {"text of 1000 characters with a NUL inside",
       everySetting([](const wchar_t* name) {
         const std::wstring text = std::wstring(500, L'7') + std::wstring(1, L'\0') + std::wstring(499, L'8');
         SetStoreValue(name, REG_SZ, text.data(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
       })},
      {"a list of two strings",
       everySetting([](const wchar_t* name) {
         static const wchar_t kMulti[] = L"1\0" L"2\0";
         SetStoreValue(name, REG_MULTI_SZ, kMulti, sizeof kMulti);
       })},
      {"a REG_DWORD of no bytes", everySetting([](const wchar_t* name) { SetStoreValue(name, REG_DWORD, "", 0); })},
      {"a key of that name, holding a value of that name",
       everySetting([](const wchar_t* name) {
         HKEY key = nullptr;
         const std::wstring path = std::wstring(kStoreKey) + L"\\" + name;
         ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr),
                   ERROR_SUCCESS);
         const DWORD five = 5;
         RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), sizeof five);
         RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), sizeof five);
         RegCloseKey(key);
       })},
      {"nothing, beside 2000 values of other names",
       everySetting([](const wchar_t* name) {
         for (int i = 0; i < 250; ++i) SetStoreDword((std::wstring(name) + L"_" + std::to_wstring(i)).c_str(), 5);
       })},
  };
}

namespace {

// A store key that may be read but not written, as an administrator might lock the
// settings. (Overriding HKEY_CURRENT_USER with a handle opened for reading alone is no
// such key: the key that a save opens below it is opened, and its access checked, by its
// own security, on Windows as under Wine.) The key stays open with full access from the
// lock to the unlock, to give it its old security back.
struct LockedKey {
  HKEY key = nullptr;
  std::vector<BYTE> oldSecurity;

  void Lock() {
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    DWORD oldSize = 0;
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &oldSize);
    oldSecurity.assign(oldSize ? oldSize : 1, 0);
    ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, oldSecurity.data(), &oldSize), ERROR_SUCCESS);

    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    alignas(DWORD) BYTE aclBytes[256];
    ACL* acl = reinterpret_cast<ACL*>(aclBytes);
    SECURITY_DESCRIPTOR readOnly;
    const bool made = InitializeAcl(acl, sizeof aclBytes, ACL_REVISION) &&
                      AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone) &&
                      InitializeSecurityDescriptor(&readOnly, SECURITY_DESCRIPTOR_REVISION) &&
                      SetSecurityDescriptorDacl(&readOnly, TRUE, acl, FALSE);
    FreeSid(everyone);
    ASSERT_TRUE(made);
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &readOnly), ERROR_SUCCESS);
  }

  void Unlock() {
    if (!key) return;
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, oldSecurity.data()), ERROR_SUCCESS);
    RegCloseKey(key);
    key = nullptr;
  }
};

}  // namespace

std::vector<UnwritableStore> UnwritableStores() {
  const auto locked = std::make_shared<LockedKey>();
  return {
      {"a key that may be read but not written",
       [locked](const std::string&) {
         SetStoreDword(L"Volume", 5);
         SetStoreString(L"Mono", L"loud");
         ASSERT_NO_FATAL_FAILURE(locked->Lock());
         Settings s = Defaults();
         LoadSettings(s);
         EXPECT_EQ(s.volume, 5) << "reading is still allowed";
       },
       [locked](const std::string&) { locked->Unlock(); }, false},
  };
}

std::string StoreSnapshot(const std::string& /*store*/) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "no store key";
  std::string snapshot;
  for (const std::wstring& value : ValuesOf(key)) snapshot += std::string(value.begin(), value.end()) + "\n";
  RegCloseKey(key);
  return snapshot;
}

std::optional<Settings> LoadGuarded() {
  Settings s = Defaults();
  LoadSettings(s);
  return s;
}

// No user here writes past a key's security, so there are no rights to drop.
std::optional<bool> SaveGuarded(const Settings& settings, bool /*unprivileged*/) { return SaveSettings(settings); }

namespace {

// Starts a program beside this one with the given arguments; its process, or nullptr.
HANDLE StartBeside(const wchar_t* program, const std::wstring& arguments) {
  wchar_t self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wstring path(self, n);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + program;
  std::wstring commandLine = L"\"" + path + L"\" " + arguments;
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace

// store_writer.exe, built beside the tests: it finds the store inside the test's own key,
// by that key's path from the real HKEY_CURRENT_USER, which this process's override
// doesn't reach.
BackgroundSaver::BackgroundSaver(const std::string& store) {
  constexpr int kSaves = 2000;
  const std::string prefix = "HKEY_CURRENT_USER\\";
  if (store.rfind(prefix, 0) != 0) {
    ADD_FAILURE() << "no private store: " << store;
    return;
  }
  HANDLE process =
      StartBeside(L"store_writer.exe", L"\"" + Widen(store.substr(prefix.size())) + L"\" " + std::to_wstring(kSaves));
  if (!process) {
    ADD_FAILURE() << "store_writer.exe didn't start: error " << GetLastError();
    return;
  }
  started_ = true;
  process_ = reinterpret_cast<std::intptr_t>(process);
}

BackgroundSaver::~BackgroundSaver() {
  if (!started_) return;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

bool BackgroundSaver::Running() {
  if (!started_ || ended_) return false;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return true;
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  ended_ = true;
  succeeded_ = code == 0;
  return false;
}

bool BackgroundSaver::Succeeded() { return !Running() && succeeded_; }

}  // namespace trelkin::testing
