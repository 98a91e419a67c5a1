// The registry store: the values under HKEY_CURRENT_USER\Software\Kelvarin\TRELKIN are
// queried as 4-byte fields, whatever their type, so a value that doesn't fit in 4 bytes
// is left out and one that does is taken; nothing is clamped on load. Saving writes all
// eight as REG_DWORD, one by one. Each test works in a registry of its own
// (support/store_win32.cpp).

#include <windows.h>

#include <dumb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decoder.h"
#include "settings_store.h"
#include "support/decoder_fixture.h"
#include "support/settings_fixture.h"
#include "support/store_sets.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

constexpr const wchar_t* kStoreKey = kRegistryKey;

std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

// Sets one value of the store, creating the key when needed.
void SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void SetDword(const wchar_t* name, std::int32_t value) {
  const DWORD data = static_cast<DWORD>(value);
  SetValue(name, REG_DWORD, &data, sizeof data);
}

void SetString(const wchar_t* name, const std::wstring& text) {
  SetValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool StoreKeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(RegistryStore, LoadingCreatesNoKey) {
  UsePrivateStore();
  ASSERT_FALSE(StoreKeyExists());
  Settings s = Defaults();
  LoadSettings(s);
  ExpectSame(s, Defaults());
  EXPECT_FALSE(StoreKeyExists()) << "loading creates nothing";
}

// Volume is stored with each type in turn, beside two good values. Those that don't fit in
// the field are left out whole (not a byte of them lands in it); those of 4 bytes are taken
// as they are, the type unread.
TEST(RegistryStore, ValuesAreTakenWhenTheyFitInFourBytes) {
  constexpr std::int32_t kBefore = 0x5A5A5A5A;
  const std::wstring loud = L"loud";
  const std::wstring digits = L"250";
  const std::uint64_t qword = 250;
  const std::wstring seven = L"7";
  const unsigned char binary2[2] = {0x34, 0x12};
  const unsigned char binary4[4] = {0xFA, 0x00, 0x00, 0x00};
  const unsigned char binary8[8] = {0xFA, 0, 0, 0, 0, 0, 0, 0};
  const struct {
    const char* what;
    DWORD type;
    const void* data;
    DWORD size;
    std::int32_t volume;  // what the field holds after the load
  } cases[] = {
      {"REG_SZ \"loud\", 10 bytes", REG_SZ, loud.c_str(), 10, kBefore},
      {"REG_SZ \"250\", 8 bytes", REG_SZ, digits.c_str(), 8, kBefore},
      {"REG_QWORD 250", REG_QWORD, &qword, 8, kBefore},
      {"REG_BINARY of 8 bytes", REG_BINARY, binary8, 8, kBefore},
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
    SetDword(L"SampleRate", 22050);
    SetValue(L"Volume", c.type, c.data, c.size);
    SetDword(L"Mono", 1);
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
TEST(RegistryStore, SaveWritesEightDwords) {
  UsePrivateStore();
  SetString(L"Volume", L"loud");
  SetDword(L"Foo", 3);
  const Settings saved = {22050, 64, 250, 0, 0, 1, 1, -1};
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
  EXPECT_EQ(values, 9u) << "the eight, and the value that is no setting, left alone";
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
    SetDword(c.name, c.stored);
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

class RegistryStressTest : public DecoderTest {};

// Another process saves A and B in turn while this one opens a file again and again. The
// registry holds each setting as a value of its own and a save writes them one by one;
// loads and saves take turns, so every open reads the whole of A or the whole of B, and
// once the saves end, the last one.
TEST_F(RegistryStressTest, AnOpenReadsOneWholeSave) {
  const std::string song = Write(OneSecond(ModuleFormat::It), "song.it");
  ASSERT_TRUE(SaveSettings(kStoreSetA));
  const std::string prefix = "HKEY_CURRENT_USER\\";
  ASSERT_EQ(store_.rfind(prefix, 0), 0u) << store_;
  constexpr int kSaves = 2000;
  HANDLE writer = StartBeside(L"store_writer.exe", L"\"" + Wide(store_.substr(prefix.size()).c_str()) + L"\" " +
                                                       std::to_wstring(kSaves));
  ASSERT_NE(writer, nullptr) << "store_writer.exe didn't start: error " << GetLastError();

  long reads = 0, broken = 0, mixed = 0, changes = 0;
  Settings previous = kStoreSetA;
  bool writing = true;
  while (writing) {
    writing = WaitForSingleObject(writer, 0) == WAIT_TIMEOUT;  // then one read after the last save
    FileInfo info{};
    ASSERT_EQ(Open(song, &info), 1);
    ++reads;
    const Settings read = *Decoder().settings;
    int fromA = 0, fromB = 0;
    for (const SettingInfo& field : kSettingTable) {
      if (read.*field.field == kStoreSetA.*field.field) ++fromA;
      else if (read.*field.field == kStoreSetB.*field.field) ++fromB;
      else if (broken++ == 0) ADD_FAILURE() << "read " << reads << ": " << field.name << " is " << read.*field.field;
    }
    // The stream described is the one these settings make.
    EXPECT_EQ(info.sampleRate, read.sampleRate);
    EXPECT_EQ(info.channels, read.mono ? 1 : 2);
    EXPECT_EQ(info.bits, read.eightBit ? 8 : 16);
    if (fromA != 0 && fromB != 0) ++mixed;
    if (std::memcmp(&read, &previous, sizeof read) != 0) ++changes;
    previous = read;
  }
  DWORD code = 1;
  GetExitCodeProcess(writer, &code);
  CloseHandle(writer);
  EXPECT_EQ(code, 0u) << "the writer failed";
  RecordProperty("reads", static_cast<int>(reads));
  RecordProperty("mixed", static_cast<int>(mixed));
  RecordProperty("changes", static_cast<int>(changes));
  EXPECT_EQ(broken, 0) << "of " << reads << " reads";
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads took some values of A and some of B";
  EXPECT_GT(changes, 0) << "the reads never overlapped the saves";
  EXPECT_EQ(std::memcmp(&previous, &kStoreSetA, sizeof previous), 0) << "the last save, A, is what stays";
  std::printf("%ld reads, %ld changes, %ld of some values of A and some of B\n", reads, changes, mixed);
}

// Each setting stored as something no store writes, or left out while something else
// stands in its place: the load takes none of it, and every setting keeps its default.
// (Values of up to 4 bytes are taken whatever their type; see ValuesAreTakenWhenTheyFitInFourBytes.)
TEST(RegistryStore, AnythingButFourByteValuesLoadsTheDefaults) {
  std::mt19937 random(20240611);
  std::vector<unsigned char> noise(10 << 20);
  for (unsigned char& b : noise) b = static_cast<unsigned char>(random());
  const std::wstring text = std::wstring(500, L'7') + std::wstring(1, L'\0') + std::wstring(499, L'8');
  const wchar_t multi[] = L"1\0" L"2\0";
  const struct {
    const char* what;
    std::function<void(const wchar_t* name)> store;  // for each setting's name
  } cases[] = {
      {"10 MiB of random bytes",
       [&](const wchar_t* name) { SetValue(name, REG_BINARY, noise.data(), static_cast<DWORD>(noise.size())); }},
      {"text of 1000 characters with a NUL inside",
       [&](const wchar_t* name) {
         SetValue(name, REG_SZ, text.data(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
       }},
      {"a list of two strings", [&](const wchar_t* name) { SetValue(name, REG_MULTI_SZ, multi, sizeof multi); }},
      {"a REG_DWORD of no bytes", [](const wchar_t* name) { SetValue(name, REG_DWORD, "", 0); }},
      {"a key of that name, holding a value of that name",
       [](const wchar_t* name) {
         HKEY key = nullptr;
         const std::wstring path = std::wstring(kStoreKey) + L"\\" + name;
         ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr),
                   ERROR_SUCCESS);
         const DWORD five = 5;
         RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), sizeof five);
         RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), sizeof five);
         RegCloseKey(key);
       }},
      {"nothing, beside 2000 values of other names",
       [](const wchar_t* name) {
         for (int i = 0; i < 250; ++i) SetDword((std::wstring(name) + L"_" + std::to_wstring(i)).c_str(), 5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UsePrivateStore();
    for (const SettingInfo& info : kSettingTable) {
      ASSERT_NO_FATAL_FAILURE(c.store(Wide(info.name).c_str()));
    }
    Settings s = Defaults();
    LoadSettings(s);
    ExpectSame(s, Defaults());
  }
}

// A key's values as they stand: name, type and bytes of each.
std::vector<std::wstring> ValuesOf(HKEY key) {
  std::vector<std::wstring> values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameSize = 256;
    DWORD type = 0;
    BYTE data[64];
    DWORD dataSize = sizeof data;
    if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
    std::wstring entry = std::wstring(name, nameSize) + L":" + std::to_wstring(type) + L":";
    for (DWORD k = 0; k < dataSize; ++k) entry += std::to_wstring(data[k]) + L",";
    values.push_back(entry);
  }
  return values;
}

// A store key that may be read but not written, as an administrator might lock the
// settings: the save reports the failure and the values stay as they were. (Overriding
// HKEY_CURRENT_USER with a handle opened for reading alone is no such key: the key that
// a save opens below it is opened, and its access checked, by its own security, on
// Windows as under Wine.)
TEST(RegistryStore, AKeyThatCantBeWrittenStaysAsItWas) {
  UsePrivateStore();
  SetDword(L"Volume", 5);
  SetString(L"Mono", L"loud");
  HKEY key = nullptr;  // kept open with full access, to give the key its old security back
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const std::vector<std::wstring> before = ValuesOf(key);

  DWORD oldSize = 0;
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &oldSize);
  std::vector<BYTE> old(oldSize ? oldSize : 1);
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, old.data(), &oldSize), ERROR_SUCCESS);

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

  Settings changed = Defaults();
  changed.volume = 77;
  const bool saved = SaveSettings(changed);
  Settings loaded = Defaults();
  LoadSettings(loaded);  // reading is still allowed
  const std::vector<std::wstring> after = ValuesOf(key);

  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, old.data()), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_FALSE(saved);
  EXPECT_EQ(after, before);
  EXPECT_EQ(loaded.volume, 5);
}

}  // namespace
}  // namespace trelkin
