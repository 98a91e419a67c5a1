// The options form's shared logic: what the controls show when it opens, and how their raw
// readings are clamped and stored on OK; and the readers that stand in for the Windows
// controls' own.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "options_form.h"
#include "settings_store.h"
#include "support/settings_fixture.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using testing::UsePrivateStore;
using testing::WriteStore;

// Fills every field first, so that a value the store lacks shows up as this.
Settings Stored() {
  // Three sets of values pass through here in turn: the filler, then whatever LoadSettings writes
  // over it, and the caller compares the result with what it expects. No expectation in these
  // tests uses INT32_MIN, so a field that wasn't loaded can't match by chance.
  Settings s;
  // Going through the table's member pointers covers a new setting as soon as it has a row.
  for (const SettingInfo& info : kSettingTable) s.*info.field = INT32_MIN;
  LoadSettings(s);
  return s;
}

using testing::Defaults;
using testing::ExpectSame;

// Overloads the Settings comparison brought in above, so the tests call one name for both types.
// Values are matched by index, which makes the order of kSettingTable's rows the order of every
// OptionsView written out below.
void ExpectSame(const OptionsView& actual, const OptionsView& expected) {
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    // EXPECT rather than ASSERT, so one run reports all the fields that differ, each by its name.
    EXPECT_EQ(actual.values[i], expected.values[i]) << kSettingTable[i].name;
  }
}

// What the controls show for the defaults.
constexpr OptionsView kDefaultView{44100, 256, 100, 2, true, false, false, false, 100, 1, 0};

// What the Windows controls read back when the user changes nothing: the edit its number,
// the up-downs the position they took, the list its selection.
OptionsReading Untouched(const OptionsView& view) {
  // The edit, the tick boxes and the list pass through as they are, including a list value of -1
  // for no selection; the loop replaces just the up-downs.
  OptionsReading reading = view;
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    const SettingInfo& row = kSettingTable[i];
    // An up-down takes a 16-bit position and holds it inside its range. A view value of 0xFFFB for
    // the volume is -5 as a signed position, so it reads back as 0 in 0..100.
    if (row.control == FormControl::UpDown)
      reading.values[i] = UpDownPosition(static_cast<std::uint16_t>(view.values[i]), row.min, row.max);
  }
  return reading;
}

// Each case changes one reading of an otherwise untouched default form. The rate is judged as a
// signed number: 0xFFFFFFFF is -1 and is stored as 8000, where an unsigned clamp would store
// 48000. An up-down in error goes to the top of its range, even when the low half holds a usable
// 5.
TEST(OptionsFormAccept, ClampsEachReadingIntoItsRange) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*change)(OptionsReading&);
    // Names the field expected to change, apart from the lambda that changes the reading, so the
    // two must agree in each row.
    std::int32_t Settings::*field;
    std::int32_t stored;
  };
  const Case cases[] = {
      {"rate above the top", [](OptionsReading& r) { r.Of(&Settings::sampleRate) = 60000; }, &Settings::sampleRate, 48000},
      {"rate at the top", [](OptionsReading& r) { r.Of(&Settings::sampleRate) = 48000; }, &Settings::sampleRate, 48000},
      {"rate in range", [](OptionsReading& r) { r.Of(&Settings::sampleRate) = 22050; }, &Settings::sampleRate, 22050},
      {"rate at the bottom", [](OptionsReading& r) { r.Of(&Settings::sampleRate) = 8000; }, &Settings::sampleRate, 8000},
      {"rate below the bottom", [](OptionsReading& r) { r.Of(&Settings::sampleRate) = 7999; }, &Settings::sampleRate, 8000},
      {"rate edit holding no number", [](OptionsReading& r) { r.Of(&Settings::sampleRate) = 0; }, &Settings::sampleRate, 8000},
      {"rate reading -1 when signed", [](OptionsReading& r) { r.Of(&Settings::sampleRate) = 0xFFFFFFFF; }, &Settings::sampleRate,
       8000},
      {"rate reading INT32_MIN when signed", [](OptionsReading& r) { r.Of(&Settings::sampleRate) = 0x80000000; },
       &Settings::sampleRate, 8000},
      {"rate reading INT32_MAX", [](OptionsReading& r) { r.Of(&Settings::sampleRate) = 0x7FFFFFFF; }, &Settings::sampleRate, 48000},
      {"voices above the top", [](OptionsReading& r) { r.Of(&Settings::itMaxToMix) = 300; }, &Settings::itMaxToMix, 256},
      {"voices in range", [](OptionsReading& r) { r.Of(&Settings::itMaxToMix) = 64; }, &Settings::itMaxToMix, 64},
      {"voices at the bottom", [](OptionsReading& r) { r.Of(&Settings::itMaxToMix) = 1; }, &Settings::itMaxToMix, 1},
      {"voices below the bottom", [](OptionsReading& r) { r.Of(&Settings::itMaxToMix) = 0; }, &Settings::itMaxToMix, 1},
      {"voices negative", [](OptionsReading& r) { r.Of(&Settings::itMaxToMix) = -7; }, &Settings::itMaxToMix, 1},
      {"voices up-down in error", [](OptionsReading& r) { r.Of(&Settings::itMaxToMix) = kUpDownError; }, &Settings::itMaxToMix,
       256},
      {"voices in error, low half kept", [](OptionsReading& r) { r.Of(&Settings::itMaxToMix) = kUpDownError | 5; },
       &Settings::itMaxToMix, 256},
      {"volume up-down in error", [](OptionsReading& r) { r.Of(&Settings::volume) = kUpDownError; }, &Settings::volume, 100},
      {"volume above the top", [](OptionsReading& r) { r.Of(&Settings::volume) = 101; }, &Settings::volume, 100},
      {"volume in range", [](OptionsReading& r) { r.Of(&Settings::volume) = 42; }, &Settings::volume, 42},
      {"volume at the bottom", [](OptionsReading& r) { r.Of(&Settings::volume) = 0; }, &Settings::volume, 0},
      {"volume negative", [](OptionsReading& r) { r.Of(&Settings::volume) = -5; }, &Settings::volume, 0},
      {"selection beyond the list", [](OptionsReading& r) { r.Of(&Settings::resamplingQuality) = 5; }, &Settings::resamplingQuality, 2},
      {"no selection", [](OptionsReading& r) { r.Of(&Settings::resamplingQuality) = -1; }, &Settings::resamplingQuality, 0},
      {"first entry", [](OptionsReading& r) { r.Of(&Settings::resamplingQuality) = 0; }, &Settings::resamplingQuality, 0},
      {"second entry", [](OptionsReading& r) { r.Of(&Settings::resamplingQuality) = 1; }, &Settings::resamplingQuality, 1},
      {"runthrough unticked", [](OptionsReading& r) { r.Of(&Settings::initialRunthrough) = false; }, &Settings::initialRunthrough, 0},
      {"looped ticked", [](OptionsReading& r) { r.Of(&Settings::loopedPlayback) = true; }, &Settings::loopedPlayback, 1},
      {"mono ticked", [](OptionsReading& r) { r.Of(&Settings::mono) = true; }, &Settings::mono, 1},
      {"8-bit ticked", [](OptionsReading& r) { r.Of(&Settings::eightBit) = true; }, &Settings::eightBit, 1},
      {"separation above the top", [](OptionsReading& r) { r.Of(&Settings::stereoSeparation) = 201; },
       &Settings::stereoSeparation, 200},
      {"separation at the bottom", [](OptionsReading& r) { r.Of(&Settings::stereoSeparation) = 0; },
       &Settings::stereoSeparation, 0},
      {"play count below the bottom", [](OptionsReading& r) { r.Of(&Settings::playCount) = 0; }, &Settings::playCount, 1},
      {"play count in range", [](OptionsReading& r) { r.Of(&Settings::playCount) = 3; }, &Settings::playCount, 3},
      {"fade at the top", [](OptionsReading& r) { r.Of(&Settings::fadeOut) = 60000; }, &Settings::fadeOut, 60000},
      {"fade above the top", [](OptionsReading& r) { r.Of(&Settings::fadeOut) = 65535; }, &Settings::fadeOut, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A store for each case keeps one case's saved values from being loaded by the next, and
    // opening the form puts its working copy back to the defaults before the reading is accepted.
    UsePrivateStore();
    OpenOptions();
    OptionsReading reading = Untouched(kDefaultView);
    c.change(reading);
    AcceptOptions(reading);
    Settings expected = Defaults();  // every other field stays as the defaults show it
    expected.*c.field = c.stored;
    // Accepting must update two places: the store, read back here through LoadSettings, and the
    // form's copy in memory, checked next.
    ExpectSame(Stored(), expected);
    ExpectSame(OptionsCopy(), expected);
  }
}

// Opening doesn't clamp to the settings' ranges; a value is altered only as far as its control
// can't hold it. A rate of 100 is shown as 100, though OK would store 8000. 65537 voices keep
// their low half, 1; a quality of 5 or -1 selects nothing; and any nonzero flag, such as 7 or -1,
// shows as ticked.
TEST(OptionsFormOpen, ShowsTheDefaultsOverlaidWithTheStore) {
  struct Case {
    const char* store;  // nullptr: there is none
    OptionsView view;
  };
  const Case cases[] = {
      {nullptr, kDefaultView},
      {"", kDefaultView},
      {"ResamplingQuality=5\n", {44100, 256, 100, -1, true, false, false, false, 100, 1, 0}},
      {"ResamplingQuality=-1\n", {44100, 256, 100, -1, true, false, false, false, 100, 1, 0}},
      {"ResamplingQuality=0\n", {44100, 256, 100, 0, true, false, false, false, 100, 1, 0}},
      {"ItMaxToMix=65537\n", {44100, 1, 100, 2, true, false, false, false, 100, 1, 0}},
      {"Volume=-5\n", {44100, 256, 0xFFFB, 2, true, false, false, false, 100, 1, 0}},
      {"SampleRate=-1\n", {0xFFFFFFFF, 256, 100, 2, true, false, false, false, 100, 1, 0}},
      {"SampleRate=100\nMono=7\nInitialRunthrough=0\n", {100, 256, 100, 2, false, false, true, false, 100, 1, 0}},
      {"LoopedPlayback=1\n8Bit=-1\n", {44100, 256, 100, 2, true, true, false, true, 100, 1, 0}},
      {"StereoSeparation=50\nPlayCount=2\nFadeOut=5000\n", {44100, 256, 100, 2, true, false, false, false, 50, 2, 5000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store ? c.store : "no store");
    const std::string store = UsePrivateStore();
    // A null row leaves the store absent, while an empty string creates an empty one; both must
    // show the defaults.
    if (c.store) WriteStore(store, c.store);
    ExpectSame(OpenOptions(), c.view);
  }
}

TEST(OptionsFormOpen, StartsFromTheDefaultsEveryTime) {
  const std::string store = UsePrivateStore();
  // Dirties the copy that OptionsCopy returns by reference. The volume is the telling field: the
  // store below doesn't mention it, so only a reset to the defaults can bring back 100. Mono would
  // be put right by the store alone.
  OptionsCopy().volume = 7;
  OptionsCopy().mono = 1;
  WriteStore(store, "Mono=0\n");
  ExpectSame(OpenOptions(), kDefaultView);
  ExpectSame(OptionsCopy(), Defaults());
}

// An out-of-range stored value that the controls can't show is stored as they read it.
TEST(OptionsFormOpen, AcceptingUnchangedStoresWhatTheControlsShow) {
  const std::string store = UsePrivateStore();
  WriteStore(store, "SampleRate=100\nItMaxToMix=65537\nVolume=-5\nResamplingQuality=5\n");
  // The whole round trip: the store is loaded into a view, the view is turned into what the
  // controls read, and that is clamped and saved.
  EXPECT_TRUE(AcceptOptions(Untouched(OpenOptions())));
  Settings expected = Defaults();
  // The edit can show 100 and reads it back unchanged, so it's the clamp on OK that raises it.
  expected.sampleRate = 8000;
  expected.itMaxToMix = 1;   // the low half, 1
  expected.volume = 0;       // the low half as a signed position, -5, held at 0
  // The list has no entry 5, so it reads -1, which the clamp lifts to the first entry.
  expected.resamplingQuality = 0;  // no selection
  ExpectSame(Stored(), expected);
}

// The text counts as a whole or not at all: "12a" gives 0, not 12, and so does a number above
// 4294967295. Zero therefore means either a typed 0 or no number, and the rate's clamp turns both
// into 8000.
TEST(OptionsFormControls, UnsignedEditReadsDigitsOnly) {
  const struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {
      {"44100", 44100},   {"0", 0},   {"0048000", 48000}, {"4294967295", 4294967295u},
      {"4294967296", 0},  {"99999999999999999999999", 0},  {"", 0}, {"abc", 0},
      {"12a", 0},         {"-1", 0},  {"+5", 0},          {" 5", 0}, {"1 2", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadUnsignedEdit(c.text), c.value) << '"' << c.text << '"';
}

// Unlike the unsigned edit, this reader accepts a sign, and it reports failure with a value of its
// own, since 0 can be a valid position. A number outside the range is an error too, not clamped to
// the nearer end: "0" in 1..256 gives kUpDownError, which OK then stores as 256, not 1.
TEST(OptionsFormControls, UpDownReadsItsBuddyInsideItsRange) {
  const struct {
    const char* text;
    std::int32_t min, max, value;
  } cases[] = {
      {"1", 1, 256, 1},
      {"256", 1, 256, 256},
      {"64", 1, 256, 64},
      {"+64", 1, 256, 64},
      {"0", 0, 100, 0},
      {"-0", 0, 100, 0},
      {"0", 1, 256, kUpDownError},
      {"257", 1, 256, kUpDownError},
      {"-5", 0, 100, kUpDownError},
      {"", 0, 100, kUpDownError},
      {"-", 0, 100, kUpDownError},
      {"abc", 0, 100, kUpDownError},
      {"5x", 0, 100, kUpDownError},
      {" 5", 0, 100, kUpDownError},
      {"4294967297", 0, 100, kUpDownError},  // would be 1 if the parse wrapped
      {"99999999999999999999999", 0, 100, kUpDownError},
  };
  for (const auto& c : cases) {
    const std::int32_t got = ReadUpDown(c.text, c.min, c.max);
    // The range is part of the message because the same text can pass in one range and fail in
    // another, as "0" does.
    EXPECT_EQ(got, c.value) << '"' << c.text << "\" in " << c.min << ".." << c.max;
    if (c.value == kUpDownError) {
      EXPECT_GT(got, c.max);  // so that the clamp picks the top
    }
  }
}

// Setting a position, unlike reading typed text, has no error result: it's held at the nearer end.
// The 16 bits are taken as signed first, so 0x8000 is -32768 and goes to the bottom, 0, while
// 0x7FFF is 32767 and goes to the top, 100. Clamping them unsigned would send both to 100.
TEST(OptionsFormControls, UpDownHoldsItsPositionInsideItsRange) {
  const struct {
    std::uint16_t pos;
    std::int32_t min, max, position;
  } cases[] = {
      {1, 1, 256, 1},      {256, 1, 256, 256},   {0, 1, 256, 1},     {300, 1, 256, 256},
      {0xFFFF, 1, 256, 1},  // -1 as a signed position
      {0xFFFB, 0, 100, 0},  // -5
      {0x8000, 0, 100, 0},  // the lowest signed position
      {0x7FFF, 0, 100, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpDownPosition(c.pos, c.min, c.max), c.position) << c.pos << " in " << c.min << ".." << c.max;
  }
}

}  // namespace
}  // namespace trelkin
