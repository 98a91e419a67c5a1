// trelkin.dll as a file: the version block and the About strings that Explorer and the
// player read from its resources, and its PE tables: a 32-bit DLL that needs nothing but
// Windows' own DLLs (the compiler's run-time is linked in, so the player's folder needs no
// mingw DLLs beside it) and exports mapGetDecoder alone.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "about.h"
#include "plugin_host.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

// Examines the built DLL by three routes that share only its path, which PluginPath turns from the
// host's UTF-8 into the wide form that the Windows calls take. The version API copies the version
// block into a buffer that its tests query. The About strings are loaded through a data-file
// mapping. The PE tests parse the bytes on disk with PeImage: valid() must be true before its
// headers and directories mean anything, and the RVAs found there become file offsets through the
// section table.
std::wstring PluginPath() {
  const std::string utf8 = host::DefaultPluginPath();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  // With -1 as the length, n counts the terminator: an 8-character path gives 9, and the resize
  // below brings it back to 8. A failed conversion gives 0; the size of 1 then leaves that resize
  // one unit to remove.
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
  wide.resize(wide.size() - 1);
  return wide;
}

std::string Narrow(const wchar_t* text) { return testing::U8(text); }

// Reads the version resource afresh for each test. A failed ASSERT in SetUp keeps the test body
// from running, so the bodies can query block_ without checking that it was filled.
class VersionBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(PluginPath().c_str(), &handle);
    ASSERT_GT(size, 0u) << "no version block";
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(PluginPath().c_str(), 0, size, block_.data()));
  }

  std::string String(const wchar_t* name) {
    // The eight hex digits are the language 0x0409 followed by the code page 0x04B0, which is
    // 1200: the same pair that the Translation test expects. If the resource moves to another
    // pair, both must change.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block_.data(), path.c_str(), &value, &length) || !value) return "(missing)";
    return Narrow(static_cast<const wchar_t*>(value));
  }

  // VerQueryValueW hands out pointers into this buffer, so it must not be resized while they are
  // in use.
  std::vector<unsigned char> block_;
};

TEST_F(VersionBlock, FixedPartIsVersion1001OfADll) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);  // .0.1
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or patched flags";
}

TEST_F(VersionBlock, TranslationIsUsEnglishUnicode) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u) << "one translation";
  const auto* words = static_cast<const WORD*>(value);
  EXPECT_EQ(words[0], 0x0409);
  EXPECT_EQ(words[1], 1200);
}

// The version texts are stored apart from the numbers in the fixed part, so a new version changes
// the expectations of both tests.
TEST_F(VersionBlock, Strings) {
  EXPECT_EQ(String(L"FileVersion"), "1, 0, 0, 1");
  EXPECT_EQ(String(L"ProductVersion"), "1, 0, 0, 1");
  EXPECT_EQ(String(L"InternalName"), "trelkin");
  EXPECT_EQ(String(L"OriginalFilename"), "trelkin.dll");
  EXPECT_EQ(String(L"CompanyName"), "Kelvarin");
  EXPECT_NE(String(L"LegalCopyright").find("Kelvarin"), std::string::npos) << String(L"LegalCopyright");
  EXPECT_NE(String(L"FileDescription").find("trelkin"), std::string::npos) << String(L"FileDescription");
  EXPECT_NE(String(L"ProductName").find("trelkin"), std::string::npos) << String(L"ProductName");
  EXPECT_NE(String(L"FileDescription").find("GSPlayer"), std::string::npos) << String(L"FileDescription");
}

TEST(AboutStrings, AreStrings401And402) {
  // A data-file mapping gives access to the resources without running DllMain or loading the DLL's
  // imports.
  const HMODULE dll = LoadLibraryExW(PluginPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(dll, nullptr);
  wchar_t caption[260] = {};
  wchar_t text[520] = {};
  EXPECT_GT(LoadStringW(dll, 401, caption, 260), 0);
  EXPECT_GT(LoadStringW(dll, 402, text, 520), 0);
  FreeLibrary(dll);
  EXPECT_EQ(Narrow(caption), "About");
  EXPECT_EQ(Narrow(text), kAboutText);
  EXPECT_NE(Narrow(text).find("Kelvarin"), std::string::npos);
  EXPECT_NE(Narrow(text).find("Ben Davis"), std::string::npos);
}

// The DLL's file read as a PE image: its headers, and the import and export tables that
// the loader will use.
class PeImage {
 public:
  explicit PeImage(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    IMAGE_DOS_HEADER dos;
    if (!Read(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return;
    if (!Read(static_cast<std::size_t>(dos.e_lfanew), nt_) || nt_.Signature != IMAGE_NT_SIGNATURE) return;
    // The section table follows the optional header, whose size the file itself gives. With
    // e_lfanew 0x80 and a 224-byte optional header it starts at 128 + 24 + 224 = 376.
    const std::size_t sections = static_cast<std::size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                 nt_.FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt_.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section;
      if (!Read(sections + i * sizeof section, section)) return;
      sections_.push_back(section);
    }
    // Set last, so every early return above leaves it false. The magic tells a 32-bit image from a
    // 64-bit one, whose data directories lie at other offsets than IMAGE_NT_HEADERS32 gives.
    valid_ = nt_.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC;
  }

  bool valid() const { return valid_; }
  const IMAGE_NT_HEADERS32& nt() const { return nt_; }

  const IMAGE_DATA_DIRECTORY& Directory(int index) const { return nt_.OptionalHeader.DataDirectory[index]; }

  static constexpr std::size_t kNowhere = ~std::size_t{0};

  // The file offset of an RVA, or kNowhere when no section holds it.
  std::size_t Offset(DWORD rva) const {
    for (const IMAGE_SECTION_HEADER& s : sections_) {
      const DWORD size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + size) {
        // For example, a section at RVA 0x3000 with its data at file offset 0x1200 puts RVA 0x3010
        // at 0x1210.
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    return kNowhere;
  }

  template <typename T>
  bool Read(std::size_t offset, T& out) const {
    // Testing the size first keeps the subtraction from wrapping below zero. kNowhere is larger
    // than any offset that passes, so an RVA outside the sections fails here and ReadRva needs no
    // check of its own.
    if (bytes_.size() < sizeof(T) || offset > bytes_.size() - sizeof(T)) return false;
    std::memcpy(&out, bytes_.data() + offset, sizeof(T));
    return true;
  }
  template <typename T>
  bool ReadRva(DWORD rva, T& out) const {
    return Read(Offset(rva), out);
  }

  std::string StringAt(DWORD rva) const {
    std::size_t offset = Offset(rva);
    std::string text;
    while (offset < bytes_.size() && bytes_[offset] != 0) text += bytes_[offset++];
    return text;
  }

  // The names of the DLLs the import table names, lower case.
  std::vector<std::string> ImportedDlls() const {
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& dir = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    // The size only tells whether there is a table; the walk ends at the descriptor whose Name is
    // 0, or at the first that can't be read.
    for (DWORD at = dir.VirtualAddress; dir.Size != 0; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      IMAGE_IMPORT_DESCRIPTOR entry;
      if (!ReadRva(at, entry) || entry.Name == 0) break;
      std::string name = StringAt(entry.Name);
      std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      names.push_back(name);
    }
    return names;
  }

 private:
  std::vector<char> bytes_;
  IMAGE_NT_HEADERS32 nt_{};
  std::vector<IMAGE_SECTION_HEADER> sections_;
  bool valid_ = false;
};

TEST(DllFile, IsA32BitDll) {
  const PeImage image(PluginPath());
  ASSERT_TRUE(image.valid());
  EXPECT_EQ(image.nt().FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_NE(image.nt().FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
}

TEST(DllFile, ImportsOnlyWindowsOwnDlls) {
  const PeImage image(PluginPath());
  ASSERT_TRUE(image.valid());
  const std::vector<std::string> imports = image.ImportedDlls();
  // A table that couldn't be read also gives an empty list, and the loop below would then pass
  // without checking anything.
  ASSERT_FALSE(imports.empty());
  const std::set<std::string> windows = {
      "kernel32.dll", "user32.dll",   "advapi32.dll", "comctl32.dll", "msvcrt.dll", "gdi32.dll",
      "shell32.dll",  "ole32.dll",    "oleaut32.dll", "version.dll",  "ntdll.dll",  "comdlg32.dll",
      "shlwapi.dll",  "winmm.dll",
  };
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  for (const std::string& dll : imports) {
    EXPECT_EQ(windows.count(dll), 1u) << dll << " is not one of Windows' own DLLs";
    for (const char* runtime : {"libgcc", "libstdc++", "libwinpthread", "mingw"}) {
      EXPECT_EQ(dll.find(runtime), std::string::npos) << dll;
    }
    const std::wstring inSystem = std::wstring(system) + L"\\" + std::wstring(dll.begin(), dll.end());
    EXPECT_NE(GetFileAttributesW(inSystem.c_str()), INVALID_FILE_ATTRIBUTES) << dll << " is not in the system folder";
  }
  // Nothing loaded later behind the loader's back either.
  EXPECT_EQ(image.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size, 0u);
}

TEST(DllFile, ExportsExactlyMapGetDecoder) {
  const PeImage image(PluginPath());
  ASSERT_TRUE(image.valid());
  const IMAGE_DATA_DIRECTORY& dir = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  ASSERT_NE(dir.Size, 0u);
  IMAGE_EXPORT_DIRECTORY exports;
  ASSERT_TRUE(image.ReadRva(dir.VirtualAddress, exports));
  EXPECT_EQ(image.StringAt(exports.Name), "trelkin.dll");
  EXPECT_EQ(exports.NumberOfFunctions, 1u) << "no export by ordinal alone";
  ASSERT_EQ(exports.NumberOfNames, 1u);
  DWORD nameRva = 0;
  // AddressOfNames leads to an array of RVAs, so the name takes two steps: the array's first
  // element, then the text it points to.
  ASSERT_TRUE(image.ReadRva(exports.AddressOfNames, nameRva));
  EXPECT_EQ(image.StringAt(nameRva), "mapGetDecoder") << "undecorated: no _ or @0";
  // The one function is code, not a forwarder into another DLL's export table.
  DWORD functionRva = 0;
  ASSERT_TRUE(image.ReadRva(exports.AddressOfFunctions, functionRva));
  // An export whose address lies inside the export directory is a forwarder's text: with the
  // directory at 0x5000 and 0x60 bytes long, 0x5030 would be one, while 0x1400 is not.
  EXPECT_FALSE(functionRva >= dir.VirtualAddress && functionRva < dir.VirtualAddress + dir.Size);
}

}  // namespace
}  // namespace trelkin
