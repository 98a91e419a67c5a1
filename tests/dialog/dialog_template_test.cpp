// Dialog template 301 as the DLL carries it: read back out of trelkin.dll's resources and
// parsed as Windows parses it (a DLGTEMPLATEEX, then one DLGITEMTEMPLATEEX per control),
// so that what the resource compiler made of the script is what is checked.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "options_window.h"
#include "plugin_host.h"

namespace trelkin::testing {
namespace {

// A class or a text as a template holds it: a number (a predefined class's atom, a
// resource's ordinal) or a string.
struct NameOrNumber {
  bool isNumber = false;
  WORD number = 0;
  std::wstring text;

  bool operator==(const NameOrNumber& other) const {
    return isNumber == other.isNumber && number == other.number && text == other.text;
  }
};

void PrintTo(const NameOrNumber& name, std::ostream* out) {
  if (name.isNumber) {
    *out << "#0x" << std::hex << name.number << std::dec;
  } else {
    *out << "\"" << Narrow(name.text) << "\"";
  }
}

// Windows finds a class by its name whatever the case, and windres writes names in
// upper case.
bool SameClass(const NameOrNumber& a, const NameOrNumber& b) {
  if (a.isNumber || b.isNumber) return a == b;
  return a.text.size() == b.text.size() &&
         std::equal(a.text.begin(), a.text.end(), b.text.begin(),
                    [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

NameOrNumber Atom(WORD number) { return {true, number, {}}; }
NameOrNumber Named(const wchar_t* text) { return {false, 0, text}; }

const NameOrNumber kButton = Atom(0x0080);
const NameOrNumber kEdit = Atom(0x0081);
const NameOrNumber kStatic = Atom(0x0082);
const NameOrNumber kComboBox = Atom(0x0085);
const NameOrNumber kUpDown = Named(L"msctls_updown32");

struct Item {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::int32_t id = 0;
  NameOrNumber windowClass;
  NameOrNumber text;
  WORD extraBytes = 0;
};

struct Template {
  WORD version = 0;
  WORD signature = 0;
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  NameOrNumber menu;
  NameOrNumber windowClass;
  std::wstring caption;
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::wstring face;
  std::vector<Item> items;
};

// Reads the little-endian fields of a template in order, failing (and reading zeros) past
// its end rather than beyond it.
class Reader {
 public:
  Reader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  std::size_t offset() const { return at_; }

  WORD Word() {
    if (!Have(2)) return 0;
    const WORD value = static_cast<WORD>(data_[at_] | data_[at_ + 1] << 8);
    at_ += 2;
    return value;
  }
  DWORD Dword() {
    const DWORD low = Word();
    return low | static_cast<DWORD>(Word()) << 16;
  }
  short Short() { return static_cast<short>(Word()); }
  BYTE Byte() {
    if (!Have(1)) return 0;
    return data_[at_++];
  }
  std::wstring String() {
    std::wstring text;
    while (ok_) {
      const WORD c = Word();
      if (c == 0) break;
      text.push_back(static_cast<wchar_t>(c));
    }
    return text;
  }
  // 0xFFFF and a number, or a NUL-terminated string (empty when the first word is 0).
  NameOrNumber NameOrOrdinal() {
    if (Peek() == 0xFFFF) {
      Word();
      return Atom(Word());
    }
    return {false, 0, String()};
  }
  void Skip(std::size_t n) {
    if (Have(n)) at_ += n;
  }
  // Each item starts on a DWORD boundary from the template's start.
  void AlignToDword() { Skip((4 - at_ % 4) % 4); }

 private:
  WORD Peek() const { return at_ + 2 <= size_ ? static_cast<WORD>(data_[at_] | data_[at_ + 1] << 8) : 0; }
  bool Have(std::size_t n) {
    if (at_ + n > size_) ok_ = false;
    return ok_;
  }

  const BYTE* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

Template Parse(const BYTE* data, std::size_t size) {
  Reader in(data, size);
  Template t;
  t.version = in.Word();
  t.signature = in.Word();
  t.helpId = in.Dword();
  t.exStyle = in.Dword();
  t.style = in.Dword();
  const WORD count = in.Word();
  t.x = in.Short();
  t.y = in.Short();
  t.cx = in.Short();
  t.cy = in.Short();
  t.menu = in.NameOrOrdinal();
  t.windowClass = in.NameOrOrdinal();
  t.caption = in.String();
  if (t.style & (DS_SETFONT | DS_SHELLFONT)) {
    t.pointSize = in.Word();
    t.weight = in.Word();
    t.italic = in.Byte();
    t.charset = in.Byte();
    t.face = in.String();
  }
  for (WORD i = 0; i < count && in.ok(); ++i) {
    in.AlignToDword();
    Item item;
    item.helpId = in.Dword();
    item.exStyle = in.Dword();
    item.style = in.Dword();
    item.x = in.Short();
    item.y = in.Short();
    item.cx = in.Short();
    item.cy = in.Short();
    item.id = static_cast<std::int32_t>(in.Dword());
    item.windowClass = in.NameOrOrdinal();
    item.text = in.NameOrOrdinal();
    item.extraBytes = in.Word();
    in.Skip(item.extraBytes);
    if (in.ok()) t.items.push_back(item);
  }
  EXPECT_TRUE(in.ok()) << "the template ends early, at byte " << in.offset() << " of " << size;
  return t;
}

std::wstring PluginPath() {
  const std::string utf8 = host::DefaultPluginPath();
  std::wstring wide(utf8.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<std::size_t>(n) - 1 : 0);
  return wide;
}

// The control rows of the template, in tab order, with the styles the script gives them;
// a CONTROL statement adds WS_CHILD and WS_VISIBLE to those.
struct ExpectedItem {
  std::int32_t id;
  NameOrNumber windowClass;
  const wchar_t* text;
  short x, y, cx, cy;
  DWORD style;
};

const std::vector<ExpectedItem>& ExpectedItems() {
  constexpr DWORD kLabel = SS_LEFT | WS_GROUP;
  constexpr DWORD kSpin = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS;
  constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP;
  static const std::vector<ExpectedItem> items{
      {-1, kStatic, L"&Sample Rate:", 20, 30, 90, 8, kLabel},
      {kSampleRate, kEdit, L"", 120, 30, 80, 12, ES_LEFT | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
      {-1, kStatic, L"&Max To Mix:", 20, 60, 90, 8, kLabel},
      {kMaxToMix, kEdit, L"", 120, 60, 80, 12, ES_LEFT | ES_NUMBER | WS_TABSTOP},
      {kMaxToMixSpin, kUpDown, L"Spin1", 210, 60, 10, 15, kSpin},
      {-1, kStatic, L"&Volume:", 20, 90, 90, 8, kLabel},
      {kVolume, kEdit, L"", 120, 90, 80, 12, ES_LEFT | ES_NUMBER | WS_TABSTOP},
      {kVolumeSpin, kUpDown, L"Spin1", 210, 90, 10, 15, kSpin},
      {-1, kStatic, L"&Resampling Quality:", 20, 120, 90, 8, kLabel},
      {kQuality, kComboBox, L"", 120, 120, 90, 10, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      {kRunthrough, kButton, L"&Initial Runthrough", 20, 150, 130, 10, kBox},
      {kLooped, kButton, L"&Looped Playback", 160, 150, 130, 10, kBox},
      {kMono, kButton, L"Mono &Output", 20, 180, 130, 10, kBox},
      {kEightBit, kButton, L"Render &8-Bit Samples", 160, 180, 130, 10, kBox},
      {-1, kStatic, L"Stereo &Separation:", 20, 210, 90, 8, kLabel},
      {kSeparation, kEdit, L"", 120, 210, 80, 12, ES_LEFT | ES_NUMBER | WS_TABSTOP},
      {kSeparationSpin, kUpDown, L"Spin1", 210, 210, 10, 15, kSpin},
      {-1, kStatic, L"&Play Count:", 20, 240, 90, 8, kLabel},
      {kPlayCount, kEdit, L"", 120, 240, 80, 12, ES_LEFT | ES_NUMBER | WS_TABSTOP},
      {kPlayCountSpin, kUpDown, L"Spin1", 210, 240, 10, 15, kSpin},
      {-1, kStatic, L"&Fade Out (ms):", 20, 270, 90, 8, kLabel},
      {kFadeOut, kEdit, L"", 120, 270, 80, 12, ES_LEFT | ES_NUMBER | WS_TABSTOP},
      {kFadeOutSpin, kUpDown, L"Spin1", 210, 270, 10, 15, kSpin | UDS_NOTHOUSANDS},
      {kAbout, kButton, L"&About...", 20, 300, 90, 15, BS_PUSHBUTTON | WS_TABSTOP},
      {IDOK, kButton, L"OK", 20, 330, 50, 15, BS_DEFPUSHBUTTON | WS_TABSTOP},
      {IDCANCEL, kButton, L"Cancel", 90, 330, 50, 15, BS_PUSHBUTTON | WS_TABSTOP},
  };
  return items;
}

class DialogTemplate : public ::testing::Test {
 protected:
  void SetUp() override {
    // As data: the template is read, not used, and the DLL's code never runs.
    dll_ = LoadLibraryExW(PluginPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll_, nullptr) << "cannot load " << host::DefaultPluginPath() << " (error " << GetLastError() << ")";
    const HRSRC found = FindResourceW(dll_, MAKEINTRESOURCEW(301), MAKEINTRESOURCEW(5));  // RT_DIALOG
    ASSERT_NE(found, nullptr) << "no dialog resource 301";
    const HGLOBAL loaded = LoadResource(dll_, found);
    ASSERT_NE(loaded, nullptr);
    const auto* data = static_cast<const BYTE*>(LockResource(loaded));
    ASSERT_NE(data, nullptr);
    template_ = Parse(data, SizeofResource(dll_, found));
  }

  void TearDown() override {
    if (dll_) FreeLibrary(dll_);
  }

  HMODULE dll_ = nullptr;
  Template template_;
};

TEST_F(DialogTemplate, IsAnExtendedModalDialogCaptionedDumbOptions) {
  const Template& t = template_;
  EXPECT_EQ(t.version, 1);
  EXPECT_EQ(t.signature, 0xFFFF) << "a DLGTEMPLATEEX";
  EXPECT_EQ(t.helpId, 0u);
  EXPECT_EQ(t.exStyle, 0u);
  // DS_SETFONT: the FONT statement's.
  EXPECT_EQ(t.style, static_cast<DWORD>(DS_MODALFRAME | DS_SETFOREGROUND | WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                        DS_SETFONT))
      << std::hex << t.style;
  EXPECT_EQ(t.x, 0);
  EXPECT_EQ(t.y, 0);
  EXPECT_EQ(t.cx, 300);
  EXPECT_EQ(t.cy, 390);
  EXPECT_EQ(t.menu, Named(L"")) << "no menu";
  EXPECT_EQ(t.windowClass, Named(L"")) << "the standard dialog class";
  EXPECT_EQ(Narrow(t.caption), "DUMB Options");
  EXPECT_EQ(t.pointSize, 8);
  EXPECT_EQ(t.weight, 0);
  EXPECT_EQ(t.italic, 0);
  EXPECT_EQ(Narrow(t.face), "MS Shell Dlg");
}

TEST_F(DialogTemplate, HoldsItsControlsInTabOrder) {
  const std::vector<ExpectedItem>& expected = ExpectedItems();
  ASSERT_EQ(template_.items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Item& item = template_.items[i];
    const ExpectedItem& want = expected[i];
    SCOPED_TRACE("control " + std::to_string(i) + ", " + Narrow(want.text) + " (" + std::to_string(want.id) + ")");
    EXPECT_EQ(item.id, want.id);
    EXPECT_TRUE(SameClass(item.windowClass, want.windowClass))
        << ::testing::PrintToString(item.windowClass) << ", not " << ::testing::PrintToString(want.windowClass);
    EXPECT_EQ(item.text, Named(want.text));
    EXPECT_EQ(item.x, want.x);
    EXPECT_EQ(item.y, want.y);
    EXPECT_EQ(item.cx, want.cx);
    EXPECT_EQ(item.cy, want.cy);
    EXPECT_EQ(item.style, want.style | WS_CHILD | WS_VISIBLE) << std::hex << item.style;
    EXPECT_EQ(item.exStyle, 0u);
    EXPECT_EQ(item.helpId, 0u);
    EXPECT_EQ(item.extraBytes, 0);
  }
}

// Tab moves between the controls a user sets, never onto a label or a spin button; each
// label starts a group, so that its access key moves to the control after it; each spin
// button comes right after the edit it takes as its buddy.
TEST_F(DialogTemplate, TabStopsGroupsAndBuddiesFollowTheLabels) {
  const std::vector<Item>& items = template_.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    SCOPED_TRACE("control " + std::to_string(i) + " (" + std::to_string(item.id) + ")");
    const bool label = SameClass(item.windowClass, kStatic);
    const bool spin = SameClass(item.windowClass, kUpDown);
    EXPECT_EQ((item.style & WS_TABSTOP) != 0, !label && !spin);
    EXPECT_EQ((item.style & WS_GROUP) != 0, label);
    if (label) {
      ASSERT_LT(i + 1, items.size());
      EXPECT_TRUE(items[i + 1].style & WS_TABSTOP) << "a label names the control after it";
    }
    if (spin) {
      ASSERT_GT(i, 0u);
      EXPECT_TRUE(SameClass(items[i - 1].windowClass, kEdit)) << "a spin button's buddy is the control before it";
    }
  }
}

// But one: "Stereo &Separation:" was given the S of "&Sample Rate:", and Alt+S moves
// between the two (a dialog takes each press of a shared key to the next control that has it).
TEST_F(DialogTemplate, AccessKeysAreUnique) {
  std::map<wchar_t, std::string> owners;
  for (const Item& item : template_.items) {
    const std::wstring& text = item.text.text;
    const auto amp = text.find(L'&');
    if (amp == std::wstring::npos || amp + 1 >= text.size()) continue;
    const auto key = static_cast<wchar_t>(std::towupper(text[amp + 1]));
    if (Narrow(text) == "Stereo &Separation:") continue;
    const auto [at, fresh] = owners.emplace(key, Narrow(text));
    EXPECT_TRUE(fresh) << Narrow(text) << " shares its access key with " << at->second;
  }
  EXPECT_EQ(owners.size(), 11u) << "six labels, four boxes and About";
  EXPECT_EQ(owners[L'S'], "&Sample Rate:");
}

}  // namespace
}  // namespace trelkin::testing
