// The registry store: the values under HKEY_CURRENT_USER\Software\Kelvarin\TRELKIN are
// queried as 4-byte fields, whatever their type, so a value that doesn't fit in 4 bytes
// is left out and one that does is taken; nothing is clamped on load. Saving writes all
// eight as REG_DWORD, one by one. Each test works in a registry of its own
// (support/store_win32.cpp). The contract it shares with the file store is in
// settings_store_test.cpp.

#include <windows.h>

#include <dumb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decoder.h"
#include "settings_store.h"
#include "support/decoder_fixture.h"
#include "support/settings_fixture.h"
#include "support/registry_values.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

constexpr const wchar_t* kStoreKey = kRegistryKey;

std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

TEST(RegistryStore, LoadingCreatesNoKey) {
  UsePrivateStore();
  ASSERT_FALSE(StoreKeyExists());
  Settings s = Defaults();
  LoadSettings(s);
  ExpectSame(s, Defaults());
  EXPECT_FALSE(StoreKeyExists()) << "loading creates nothing";
}

// Volume is stored with each type in turn, beside two good values. Values of 4 bytes are
// taken as they are, the type unread; those that don't fit in the field are left out
// whole, as the store contract's unreadable values (support/store_win32.cpp).
TEST(RegistryStore, ValuesAreTakenWhenTheyFitInFourBytes) {
  constexpr std::int32_t kBefore = 0x5A5A5A5A;
  const std::wstring seven = L"7";
  const unsigned char binary2[2] = {0x34, 0x12};
  const unsigned char binary4[4] = {0xFA, 0x00, 0x00, 0x00};
  const struct {
    const char* what;
    DWORD type;
    const void* data;
    DWORD size;
    std::int32_t volume;  // what the field holds after the load
  } cases[] = {
      {"REG_BINARY of 4 bytes", REG_BINARY, binary4, 4, 250},
      {"REG_DWORD 250", REG_DWORD, binary4, 4, 250},
      // Shorter values fill as many bytes as they hold, from the bottom: text of one
      // character is taken as its code and terminator, two bytes replace the low half.
      {"REG_SZ \"7\", 4 bytes", REG_SZ, seven.c_str(), 4, 0x37},
      {"REG_BINARY of 2 bytes", REG_BINARY, binary2, 2, 0x5A5A1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UsePrivateStore();
    SetStoreDword(L"SampleRate", 22050);
    SetStoreValue(L"Volume", c.type, c.data, c.size);
    SetStoreDword(L"Mono", 1);
    Settings s = Defaults();
    s.volume = kBefore;
    LoadSettings(s);
    Settings expected = Defaults();
    expected.sampleRate = 22050;
    expected.volume = c.volume;
    expected.mono = 1;
    ExpectSame(s, expected);
  }
}

// Every value as its REG_DWORD, 4 bytes, whatever the key held before.
TEST(RegistryStore, SaveWritesADwordPerSetting) {
  UsePrivateStore();
  SetStoreString(L"Volume", L"loud");
  SetStoreDword(L"Foo", 3);
  const Settings saved = {22050, 64, 250, 0, 0, 1, 1, -1, 150, 5, 2500};
  EXPECT_TRUE(SaveSettings(saved));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const SettingInfo& info : kSettingTable) {
    DWORD type = REG_NONE;
    unsigned char data[16] = {};
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, Wide(info.name).c_str(), nullptr, &type, data, &size), ERROR_SUCCESS)
        << info.name;
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << info.name;
    ASSERT_EQ(size, 4u) << info.name;
    std::int32_t value;
    std::memcpy(&value, data, 4);
    EXPECT_EQ(value, saved.*info.field) << info.name;
  }
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, kSettingTable.size() + 1) << "every setting, and the value that is no setting, left alone";
  RegCloseKey(key);

  Settings loaded = Defaults();
  LoadSettings(loaded);
  ExpectSame(loaded, saved);
}

// The store is found inside the test's own key, not in the prefix's real
// HKEY_CURRENT_USER, which the other test processes share.
TEST(RegistryStore, APrivateStoreLivesInTheTestsOwnKey) {
  const std::string store = UsePrivateStore();
  const std::string prefix = "HKEY_CURRENT_USER\\";
  ASSERT_EQ(store.rfind(prefix, 0), 0u) << store;
  SaveSettings(Defaults());
  ASSERT_TRUE(StoreKeyExists());

  // Seen from the real HKEY_CURRENT_USER, where the override doesn't reach.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, nullptr), ERROR_SUCCESS);
  const std::wstring inside = Wide(store.substr(prefix.size()).c_str()) + L"\\" + kStoreKey;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LONG found =
      RegGetValueW(HKEY_CURRENT_USER, inside.c_str(), L"SampleRate", RRF_RT_REG_DWORD, nullptr, &value, &size);
  UsePrivateStore();  // the override again, for whatever runs next
  EXPECT_EQ(found, ERROR_SUCCESS) << store;
  EXPECT_EQ(value, 44100u);
}

// Runs a command line and returns its exit code, or -1 when it can't be started.
int RunCommand(const std::wstring& commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// Values as a user sets them, with reg.exe. reg.exe is a process of its own, which the
// override doesn't reach, so it is given the key by its real path: the test's own key,
// then the store's usual path inside it.
TEST(RegistryStore, ValuesSetWithRegExeAreRead) {
  const std::string store = UsePrivateStore();
  const std::wstring key = Wide(store.c_str()) + L"\\" + kStoreKey;
  const struct {
    const wchar_t* name;
    const wchar_t* type;
    const wchar_t* data;
  } values[] = {
      {L"Mono", L"REG_DWORD", L"1"},
      {L"SampleRate", L"REG_DWORD", L"22050"},
      {L"8Bit", L"REG_DWORD", L"0xffffffff"},
      {L"Volume", L"REG_SZ", L"loud"},
  };
  for (const auto& v : values) {
    const std::wstring command = L"reg.exe add \"" + key + L"\" /v " + v.name + L" /t " + v.type + L" /d " +
                                 v.data + L" /f";
    ASSERT_EQ(RunCommand(command), 0) << std::string(command.begin(), command.end());
  }
  Settings s = Defaults();
  LoadSettings(s);
  Settings expected = Defaults();
  expected.mono = 1;
  expected.sampleRate = 22050;
  expected.eightBit = -1;
  ExpectSame(s, expected);
}

class RegistryDecoderTest : public DecoderTest {};

// OpenFile clamps what the decoder can't use, in its own copy only; the registry keeps
// the stored value.
TEST_F(RegistryDecoderTest, OpenFileClampsOnlyWhereTheDecoderMust) {
  const std::string path = Write(OneSecond(ModuleFormat::It), "clamp.it");
  const struct {
    const wchar_t* name;
    std::int32_t stored;
    std::int32_t Settings::*field;
    std::int32_t used;
  } cases[] = {
      {L"ItMaxToMix", 0, &Settings::itMaxToMix, 1},
      {L"ItMaxToMix", 1000, &Settings::itMaxToMix, 256},
      {L"ItMaxToMix", INT32_MIN, &Settings::itMaxToMix, 1},
      {L"ResamplingQuality", -1, &Settings::resamplingQuality, 0},
      {L"ResamplingQuality", 7, &Settings::resamplingQuality, 2},
      {L"SampleRate", 0, &Settings::sampleRate, 44100},
      {L"SampleRate", -8000, &Settings::sampleRate, 44100},
      {L"SampleRate", 96000, &Settings::sampleRate, 96000},  // used as stored
      {L"Volume", 250, &Settings::volume, 250},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.name, c.name + std::wcslen(c.name)) + "=" + std::to_string(c.stored);
    SCOPED_TRACE(what);
    Quit();  // from the defaults again: values missing from the store keep the last ones
    Init();
    Store("");
    SetStoreDword(c.name, c.stored);
    FileInfo info{};
    ASSERT_EQ(Open(path, &info), 1);
    EXPECT_EQ(Decoder().settings->*c.field, c.used);
    if (c.field == &Settings::sampleRate) {
      EXPECT_EQ(info.sampleRate, c.used);
    }
    if (c.field == &Settings::itMaxToMix) {
      EXPECT_EQ(dumb_it_max_to_mix, c.used);
    }
    if (c.field == &Settings::resamplingQuality) {
      EXPECT_EQ(dumb_resampling_quality, c.used);
    }
    if (c.field == &Settings::volume) {
      EXPECT_EQ(Decoder().format.volume, 2.5f);
    }
    CloseFile();

    Settings stored = Defaults();
    LoadSettings(stored);
    EXPECT_EQ(stored.*c.field, c.stored) << "the store keeps its value";
  }
}

}  // namespace
}  // namespace trelkin
