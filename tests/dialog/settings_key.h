#pragma once
// The plug-in's registry key, HKEY_CURRENT_USER\Software\Kelvarin\TRELKIN, as the tests
// set it up and read it back: whole, every value with its type and bytes, so that "left as
// it was" can be checked byte for byte.

#include <windows.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace trelkin::testing {

struct StoredValue {
  std::wstring name;
  DWORD type = REG_NONE;
  std::vector<unsigned char> data;

  bool operator==(const StoredValue& other) const {
    return name == other.name && type == other.type && data == other.data;
  }
};

struct KeySnapshot {
  bool exists = false;
  std::vector<StoredValue> values;  // in the order of their names

  bool operator==(const KeySnapshot& other) const { return exists == other.exists && values == other.values; }
  bool operator!=(const KeySnapshot& other) const { return !(*this == other); }
};
void PrintTo(const KeySnapshot& key, std::ostream* out);

// Settings by value name.
using Values = std::map<std::string, std::uint32_t>;

// The eight values as the plug-in starts with them.
Values Defaults();
// base with changes laid over it.
Values With(Values base, const Values& changes);
// The key holding exactly these values, as REG_DWORD.
KeySnapshot KeyHolding(const Values& values);

// Deletes the key and everything in it; there is nothing else to restore.
void DeleteKey();
// The key as it is now.
KeySnapshot ReadKey();
// Creates the key if need be and stores the values as REG_DWORD.
void WriteValues(const Values& values);
// Stores a REG_SZ value, as another program (or a hand in regedit) might leave one.
void WriteText(const std::string& name, const std::wstring& text);

}  // namespace trelkin::testing
