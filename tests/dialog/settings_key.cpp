/*
 * Sets up a registry key for tests and turns it into snapshots that compare by value. ReadKey
 * builds a KeySnapshot from the registry and KeyHolding builds one from a map of numbers; both
 * sort by name in the same way, so equality doesn't depend on the order of enumeration. The
 * writers go through CreateKey, and each function closes its handle before it returns.
 */
#include "settings_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>

#include "settings_store.h"

namespace trelkin::testing {
namespace {

constexpr const wchar_t* kKey = kRegistryKey;

// Widens char by char, which is right for ASCII names only.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The caller closes the returned key. Null means the failure is already recorded, so callers just
// return.
HKEY CreateKey() {
  HKEY key = nullptr;
  const LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                      nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot create the settings key (error " << status << ")";
    return nullptr;
  }
  return key;
}

}  // namespace

void PrintTo(const KeySnapshot& key, std::ostream* out) {
  if (!key.exists) {
    *out << "(no key)";
    return;
  }
  *out << "{";
  for (const StoredValue& value : key.values) {
    *out << "\n  " << std::string(value.name.begin(), value.name.end()) << " type " << value.type << ":";
    if (value.type == REG_DWORD && value.data.size() == 4) {
      std::uint32_t number = 0;
      // The bytes are stored lowest first, so they are taken from the last down: 44 AC 00 00 gives
      // 0xAC44, 44100. A REG_DWORD of another size is printed as raw bytes instead.
      for (int i = 3; i >= 0; --i) number = number << 8 | value.data[static_cast<std::size_t>(i)];
      *out << " " << number;
    } else {
      // The width lasts for one output only and is set again for each byte; the plus makes it
      // print as a number, not a character.
      for (unsigned char byte : value.data) *out << " " << std::hex << std::setw(2) << std::setfill('0') << +byte;
      *out << std::dec;
    }
  }
  *out << "\n}";
}

Values Defaults() {
  return {{"SampleRate", 44100}, {"ItMaxToMix", 256}, {"Volume", 100}, {"ResamplingQuality", 2},
          {"InitialRunthrough", 1}, {"LoopedPlayback", 0}, {"Mono", 0}, {"8Bit", 0},
          {"StereoSeparation", 100}, {"PlayCount", 1}, {"FadeOut", 0}};
}

Values With(Values base, const Values& changes) {
  // Replaces a value already in base and adds one that isn't.
  for (const auto& [name, value] : changes) base[name] = value;
  return base;
}

KeySnapshot KeyHolding(const Values& values) {
  KeySnapshot key;
  // True even for an empty map: a key without values differs from no key.
  key.exists = true;
  for (const auto& [name, number] : values) {
    StoredValue value;
    value.name = Wide(name);
    value.type = REG_DWORD;
    // Lowest byte first, as Windows stores a REG_DWORD: 22050 is 0x5622 and becomes 22 56 00 00.
    for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<unsigned char>(number >> (8 * i)));
    key.values.push_back(value);
  }
  std::sort(key.values.begin(), key.values.end(),
            [](const StoredValue& a, const StoredValue& b) { return a.name < b.name; });
  return key;
}

void DeleteKey() {
  const LONG status = RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
  // A key that is already absent counts as deleted.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    ADD_FAILURE() << "cannot delete the settings key (error " << status << ")";
  }
}

KeySnapshot ReadKey() {
  KeySnapshot snapshot;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return snapshot;
  snapshot.exists = true;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // Reset at each turn, as the call replaces the buffer's size with the length of the name
    // found.
    DWORD nameLength = 256;
    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer this reports only the type and size; the data is fetched by name below.
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    StoredValue value;
    value.name.assign(name, nameLength);
    value.type = type;
    value.data.resize(size);
    DWORD read = size;
    RegQueryValueExW(key, value.name.c_str(), nullptr, nullptr, value.data.empty() ? nullptr : value.data.data(),
                     &read);
    value.data.resize(read);
    snapshot.values.push_back(value);
  }
  RegCloseKey(key);
  std::sort(snapshot.values.begin(), snapshot.values.end(),
            [](const StoredValue& a, const StoredValue& b) { return a.name < b.name; });
  return snapshot;
}

void WriteValues(const Values& values) {
  HKEY key = CreateKey();
  if (!key) return;
  for (const auto& [name, number] : values) {
    const DWORD dword = number;
    EXPECT_EQ(RegSetValueExW(key, Wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                             sizeof dword),
              ERROR_SUCCESS)
        << name;
  }
  RegCloseKey(key);
}

void WriteText(const std::string& name, const std::wstring& text) {
  HKEY key = CreateKey();
  if (!key) return;
  // The byte count includes the terminator: "abc" is stored as 8 bytes.
  EXPECT_EQ(RegSetValueExW(key, Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS)
      << name;
  RegCloseKey(key);
}

}  // namespace trelkin::testing
