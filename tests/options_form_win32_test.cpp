// Cancelling the options form, where the store is the registry: the form only reads it,
// so every value stays as it was, whatever its type, and a missing key stays missing.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "options_form.h"
#include "settings_store.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using testing::UsePrivateStore;
using testing::WriteStore;

constexpr const wchar_t* kStoreKey = kRegistryKey;

struct Value {
  std::wstring name;
  DWORD type;
  std::vector<unsigned char> data;
  bool operator==(const Value& other) const {
    return std::tie(name, type, data) == std::tie(other.name, other.type, other.data);
  }
};

// Every value under the store's key, in the registry's order; false when there is no key.
bool Snapshot(std::vector<Value>& values) {
  values.clear();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    Value v;
    v.data.resize(1024);
    DWORD size = static_cast<DWORD>(v.data.size());
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &v.type, v.data.data(), &size) != ERROR_SUCCESS) break;
    v.name.assign(name, nameLength);
    v.data.resize(size);
    values.push_back(v);
  }
  RegCloseKey(key);
  return true;
}

TEST(OptionsFormCancel, LeavesTheRegistryAsItWas) {
  WriteStore(UsePrivateStore(), "Volume=250\nSampleRate=1\nMono=loud\nFoo=3\n");
  std::vector<Value> before, after;
  ASSERT_TRUE(Snapshot(before));
  ASSERT_EQ(before.size(), 4u);
  OpenOptions();  // the user cancels: AcceptOptions is never reached
  ASSERT_TRUE(Snapshot(after));
  EXPECT_TRUE(after == before);

  UsePrivateStore();
  OpenOptions();
  EXPECT_FALSE(Snapshot(after)) << "opening the form creates no key";
}

}  // namespace
}  // namespace trelkin
