// The private store where the settings live in the registry. The store always opens
// HKEY_CURRENT_USER\Software\Kelvarin\TRELKIN; RegOverridePredefKey makes this process's
// HKEY_CURRENT_USER a fresh key of its own, HKCU\Software\trelkin-tests\<pid>-<test>, so
// the store is found inside it, the plug-in DLL's copy included, while every other test
// process of the same Wine prefix works in a key of its own.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "test_env.h"
#include "settings_store.h"

namespace trelkin::testing {
namespace {

constexpr const wchar_t* kTestsKey = L"Software\\trelkin-tests";
constexpr const wchar_t* kStoreKey = kRegistryKey;

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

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

}  // namespace trelkin::testing
