// The options dialog in a real window, opened through the plug-in's ShowConfig slot as
// the player opens it, and worked from a second thread as a user works it: what it shows
// for what is stored, what OK stores for what was typed, ticked and picked, that Cancel
// and About store nothing, and what ShowConfig returns.

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>

#include "about.h"
#include "dialog_fixture.h"

namespace trelkin::testing {
namespace {

using Action = std::function<void(DialogUser&)>;

// A store in which every value differs from its default.
Values NothingDefault() {
  return {{"SampleRate", 22050}, {"ItMaxToMix", 64}, {"Volume", 50}, {"ResamplingQuality", 1},
          {"InitialRunthrough", 0}, {"LoopedPlayback", 1}, {"Mono", 1}, {"8Bit", 1},
          {"StereoSeparation", 50}, {"PlayCount", 2}, {"FadeOut", 60000}};
}

FormState DefaultForm() {
  FormState form;
  form.sampleRate = L"44100";
  form.maxToMix = L"256";
  form.volume = L"100";
  form.selection = 2;
  form.shownQuality = L"Cubic";
  form.runthrough = true;
  form.separation = L"100";
  form.playCount = L"1";
  form.fadeOut = L"0";
  return form;
}

FormState Changed(FormState form, const std::function<void(FormState&)>& change) {
  change(form);
  return form;
}

// Every control given a new value: the three numbers typed, another list entry picked,
// each box clicked.
void ChangeEverything(DialogUser& user) {
  user.Type(kSampleRate, L"32000");
  user.Type(kMaxToMix, L"128");
  user.Type(kVolume, L"75");
  user.Type(kSeparation, L"150");
  user.Type(kPlayCount, L"3");
  user.Type(kFadeOut, L"40000");
  const int selection = static_cast<int>(user.Send(kQuality, CB_GETCURSEL));
  user.Select(selection == 0 ? 1 : 0);
  for (int box : {kRunthrough, kLooped, kMono, kEightBit}) user.Click(box);
}

// ---- What the dialog shows

struct ShownCase {
  const char* name;
  Values stored;  // nothing: no key at all
  FormState shown;
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

class DialogShows : public DialogTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(DialogShows, TheStoredSettings) {
  if (!GetParam().stored.empty()) WriteValues(GetParam().stored);
  FormState shown;
  const int result = RunOptions(slots(), owner(), [&](DialogUser& user) {
    shown = user.Read();
    user.Click(IDCANCEL);
  });
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, DialogShows,
    ::testing::Values(
        ShownCase{"NoKey", {}, DefaultForm()},
        ShownCase{"NothingDefault", NothingDefault(), [] {
                    FormState form;
                    form.sampleRate = L"22050";
                    form.maxToMix = L"64";
                    form.volume = L"50";
                    form.selection = 1;
                    form.shownQuality = L"Linear";
                    form.looped = form.mono = form.eightBit = true;
                    form.separation = L"50";
                    form.playCount = L"2";
                    form.fadeOut = L"60000";
                    return form;
                  }()},
        // Not an entry of the list: nothing is selected, and the closed list shows nothing.
        ShownCase{"QualityBeyondTheList", {{"ResamplingQuality", 5}}, Changed(DefaultForm(), [](FormState& form) {
                    form.selection = -1;
                    form.shownQuality = L"";
                  })}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, SpinButtonsDriveTheEditsBeforeThemWithinTheirRanges) {
  RunOptions(slots(), owner(), [&](DialogUser& user) {
    struct Spin {
      int spin, buddy, min, max;
    };
    for (const Spin& s : {Spin{kMaxToMixSpin, kMaxToMix, 1, 256}, Spin{kVolumeSpin, kVolume, 0, 100},
                          Spin{kSeparationSpin, kSeparation, 0, 200}, Spin{kPlayCountSpin, kPlayCount, 1, 100},
                          Spin{kFadeOutSpin, kFadeOut, 0, 60000}}) {
      SCOPED_TRACE(s.spin);
      EXPECT_EQ(reinterpret_cast<HWND>(user.Send(s.spin, UDM_GETBUDDY)), user.Control(s.buddy));
      int min = -1, max = -1;
      user.Send(s.spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&min), reinterpret_cast<LPARAM>(&max));
      EXPECT_EQ(min, s.min);
      EXPECT_EQ(max, s.max);
    }
    // The arrow keys in an edit move its spin button, which writes the edit: at the top
    // of the range Up does nothing, and Down takes one off.
    user.Send(kMaxToMix, WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(Narrow(user.Text(kMaxToMix)), "256");
    user.Send(kVolume, WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(Narrow(user.Text(kVolume)), "99");
    user.Send(kPlayCount, WM_KEYDOWN, VK_DOWN, 1);  // at the bottom of its range
    EXPECT_EQ(Narrow(user.Text(kPlayCount)), "1");
    user.Send(kFadeOut, WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(Narrow(user.Text(kFadeOut)), "1");
    user.Click(IDCANCEL);
  });
}

TEST_F(DialogTest, ResamplingListOffersTheThreeQualitiesInStoredOrder) {
  std::vector<std::string> entries;
  RunOptions(slots(), owner(), [&](DialogUser& user) {
    const auto count = user.Send(kQuality, CB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i) {
      std::wstring text(static_cast<std::size_t>(user.Send(kQuality, CB_GETLBTEXTLEN, i)) + 1, L'\0');
      text.resize(static_cast<std::size_t>(
          user.Send(kQuality, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&text[0]))));
      entries.push_back(Narrow(text));
    }
    user.Click(IDCANCEL);
  });
  EXPECT_EQ(entries, (std::vector<std::string>{"Aliasing", "Linear", "Cubic"}));
}

// ---- What OK stores

struct OkCase {
  const char* name;
  Values stored;   // before the dialog opens; nothing: no key
  Action act;      // what the user does before pressing OK
  Values changes;  // what OK stores, where it differs from what was stored (or the defaults)
};

void PrintTo(const OkCase& c, std::ostream* out) { *out << c.name; }

class OkStores : public DialogTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OkStores, WhatTheControlsRead) {
  const OkCase& c = GetParam();
  if (!c.stored.empty()) WriteValues(c.stored);
  const int result = RunOptions(slots(), owner(), [&](DialogUser& user) {
    c.act(user);
    user.Click(IDOK);
  });
  EXPECT_EQ(result, 1);
  // Every value, each a REG_DWORD, and nothing else.
  EXPECT_EQ(ReadKey(), KeyHolding(With(With(Defaults(), c.stored), c.changes)));
}

Action Typing(int id, const wchar_t* text) {
  return [id, text](DialogUser& user) { user.Type(id, text); };
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OkStores,
    ::testing::Values(
        OkCase{"NothingTouched", {}, [](DialogUser&) {}, {}},
        OkCase{"RateAboveTheRange", {}, Typing(kSampleRate, L"60000"), {{"SampleRate", 48000}}},
        OkCase{"RateEmptied", {}, Typing(kSampleRate, L""), {{"SampleRate", 8000}}},
        // An up-down that can't take its edit's text as a number in its range reads as
        // the top of the range.
        OkCase{"MaxToMixEmptied", {{"ItMaxToMix", 10}}, Typing(kMaxToMix, L""), {{"ItMaxToMix", 256}}},
        OkCase{"MaxToMixAboveTheRange", {{"ItMaxToMix", 10}}, Typing(kMaxToMix, L"300"), {{"ItMaxToMix", 256}}},
        OkCase{"VolumeEmptied", {{"Volume", 40}}, Typing(kVolume, L""), {{"Volume", 100}}},
        OkCase{"VolumeArrowDown", {}, [](DialogUser& user) { user.Send(kVolume, WM_KEYDOWN, VK_DOWN, 1); },
               {{"Volume", 99}}},
        // Shown with nothing selected, so read as no entry, which is stored as the lowest.
        OkCase{"SeparationAboveTheRange", {}, Typing(kSeparation, L"250"), {{"StereoSeparation", 200}}},
        OkCase{"PlayCountEmptied", {{"PlayCount", 4}}, Typing(kPlayCount, L""), {{"PlayCount", 100}}},
        // Past what a signed 16-bit position holds, as the longest fades are.
        OkCase{"FadeOutLong", {}, Typing(kFadeOut, L"45000"), {{"FadeOut", 45000}}},
        OkCase{"FadeOutKeptAtTheTop", {{"FadeOut", 60000}}, [](DialogUser&) {}, {}},
        OkCase{"QualityBeyondTheList", {{"ResamplingQuality", 5}}, [](DialogUser&) {}, {{"ResamplingQuality", 0}}},
        // From the defaults: the list moves from Cubic to Aliasing, and each box flips.
        OkCase{"EverythingChanged", {}, ChangeEverything,
               {{"SampleRate", 32000}, {"ItMaxToMix", 128}, {"Volume", 75}, {"ResamplingQuality", 0},
                {"InitialRunthrough", 0}, {"LoopedPlayback", 1}, {"Mono", 1}, {"8Bit", 1},
                {"StereoSeparation", 150}, {"PlayCount", 3}, {"FadeOut", 40000}}}),
    [](const ::testing::TestParamInfo<OkCase>& info) { return std::string(info.param.name); });

// ---- Cancel and About store nothing

struct StoreCase {
  const char* name;
  std::function<void()> prepare;  // leaves the key as the test starts from
};

void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

class CancelKeeps : public DialogTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(CancelKeeps, TheStoreAsItWas) {
  GetParam().prepare();
  const KeySnapshot before = ReadKey();
  const int result = RunOptions(slots(), owner(), [&](DialogUser& user) {
    const FormState shown = user.Read();
    ChangeEverything(user);
    EXPECT_NE(user.Read(), shown) << "the changes show";
    user.Click(IDCANCEL);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadKey(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CancelKeeps,
    ::testing::Values(StoreCase{"NoKey", [] {}}, StoreCase{"NothingDefault", [] { WriteValues(NothingDefault()); }},
                      // Part of the settings, and a value that isn't one: OK would add the
                      // rest; Cancel must add nothing, and leave the stranger alone.
                      StoreCase{"PartialWithAStranger",
                                [] {
                                  WriteValues({{"Volume", 40}});
                                  WriteText("Note", L"left by hand");
                                }}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, AboutShowsTheNoticeOverTheDialogAndChangesNothing) {
  WriteValues(NothingDefault());
  const KeySnapshot before = ReadKey();
  const DWORD dialogThread = GetCurrentThreadId();
  const int result = RunOptions(slots(), owner(), [&](DialogUser& user) {
    const FormState shown = user.Read();
    user.ClickLater(kAbout);
    const HWND box = WaitForWindow(dialogThread, kDialogClass, kAboutBoxCaption, [] { return false; });
    ASSERT_NE(box, nullptr) << "no box captioned \"About\"";
    EXPECT_EQ(GetWindow(box, GW_OWNER), user.dialog());
    EXPECT_FALSE(IsWindowEnabled(user.dialog())) << "the box is modal to the dialog";

    std::vector<std::string> texts;
    for (const std::wstring& text : ChildTexts(box)) texts.push_back(Narrow(text));
    EXPECT_NE(std::find(texts.begin(), texts.end(), kAboutText), texts.end())
        << "the box's texts: " << ::testing::PrintToString(texts);

    const HWND ok = GetDlgItem(box, IDOK);
    ASSERT_NE(ok, nullptr) << "the box has no OK button";
    SendBounded(ok, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntilGone(box));
    EXPECT_TRUE(IsWindowEnabled(user.dialog()));
    EXPECT_EQ(user.Read(), shown);
    EXPECT_EQ(ReadKey(), before);
    user.Click(IDCANCEL);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadKey(), before);
}

// ---- What ShowConfig returns

struct CloseCase {
  const char* name;
  bool owned;  // a window of the player's owns the dialog; else there is none
  int button;
  int result;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class ShowConfigReturns : public DialogTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ShowConfigReturns, OneAfterOkAndZeroAfterCancel) {
  const CloseCase& c = GetParam();
  const HWND ownerWindow = c.owned ? owner() : nullptr;
  const int result = RunOptions(slots(), ownerWindow, [&](DialogUser& user) {
    EXPECT_EQ(GetWindow(user.dialog(), GW_OWNER), ownerWindow);
    if (ownerWindow) {
      EXPECT_FALSE(IsWindowEnabled(ownerWindow)) << "the dialog is modal to its owner";
    }
    user.Click(c.button);
  });
  EXPECT_EQ(result, c.result);
  if (ownerWindow) {
    EXPECT_TRUE(IsWindowEnabled(ownerWindow));
  }
  EXPECT_EQ(ReadKey().exists, c.button == IDOK) << "only OK saves";
}

INSTANTIATE_TEST_SUITE_P(Buttons, ShowConfigReturns,
                         ::testing::Values(CloseCase{"OkOwned", true, IDOK, 1},
                                           CloseCase{"CancelOwned", true, IDCANCEL, 0},
                                           CloseCase{"OkWithoutOwner", false, IDOK, 1},
                                           CloseCase{"CancelWithoutOwner", false, IDCANCEL, 0}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelkin::testing
