// The modules that the module writer makes and the DUHs that the DUH fixture makes,
// checked against DUMB itself: its loaders take them, and they report and play for the
// lengths that the other tests are built around.

#include "support/module_writer.h"

#include <dumb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "support/duh_fixture.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

namespace fs = std::filesystem;

using DuhPtr = std::unique_ptr<DUH, decltype(&unload_duh)>;
using RendererPtr = std::unique_ptr<DUH_SIGRENDERER, decltype(&duh_end_sigrenderer)>;

// A failed load comes through as an empty pointer, whose deleter doesn't run, so callers can wrap
// a loader's result unchecked and test it against nullptr afterwards.
DuhPtr Own(DUH* duh) { return DuhPtr(duh, &unload_duh); }

// A path in a folder of the running test's own, so that tests run side by side in
// separate processes never write each other's files.
std::string TempPath(const std::string& name) { return TestFolder() + "/" + name; }

// DUMB's entry points for one format, by source (a path or an open DUMBFILE) and by kind: the
// quick ones leave the length at -1, the others run through the song to find it.
struct Loaders {
  DUH* (*loadQuick)(const char*);
  DUH* (*load)(const char*);
  DUH* (*readQuick)(DUMBFILE*);
  DUH* (*read)(DUMBFILE*);
};

// IT leaves the switch by break and takes the return after it, so that all paths return a value.
// With no default case, a compiler can still warn about a format that the switch doesn't handle.
Loaders LoadersFor(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::Mod:
      return {&dumb_load_mod_quick, &dumb_load_mod, &dumb_read_mod_quick, &dumb_read_mod};
    case ModuleFormat::S3m:
      return {&dumb_load_s3m_quick, &dumb_load_s3m, &dumb_read_s3m_quick, &dumb_read_s3m};
    case ModuleFormat::Xm:
      return {&dumb_load_xm_quick, &dumb_load_xm, &dumb_read_xm_quick, &dumb_read_xm};
    case ModuleFormat::It:
      break;
  }
  return {&dumb_load_it_quick, &dumb_load_it, &dumb_read_it_quick, &dumb_read_it};
}

// The result becomes part of parameterised test names, where GoogleTest accepts letters and digits
// but no spaces or punctuation; keep any new name to those.
const char* FormatName(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::Mod:
      return "Mod";
    case ModuleFormat::S3m:
      return "S3m";
    case ModuleFormat::Xm:
      return "Xm";
    case ModuleFormat::It:
      break;
  }
  return "It";
}

// The tests that cover all formats loop over this array, so a new ModuleFormat enumerator has to
// be added here by hand to be tested.
constexpr ModuleFormat kFormats[] = {ModuleFormat::Mod, ModuleFormat::S3m, ModuleFormat::Xm,
                                     ModuleFormat::It};

// Callers pass temporaries as bytes, which are gone once the full expression ends. The DUMBFILE
// reads from them in place, so it is opened, read and closed within this call, and the DUH alone
// outlives it.
DuhPtr ReadFromMemory(const std::vector<unsigned char>& bytes, DUH* (*reader)(DUMBFILE*)) {
  DUMBFILE* file = dumbfile_open_memory(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<long>(bytes.size()));
  if (!file) return Own(nullptr);
  DUH* duh = reader(file);
  dumbfile_close(file);
  return Own(duh);
}

struct Rendered {
  long frames = 0;
  int peak = 0;  // the largest magnitude of any 16-bit sample
};

// Renders stereo 16-bit at rate until DUMB stops or maxFrames have come. With
// stopAtEnd, a loop back or an XM speed zero ends the song, as a player that doesn't
// repeat would have it.
Rendered Render(DUH* duh, long rate, long maxFrames, bool stopAtEnd) {
  // Also the result when no renderer can be started: zero frames and zero peak, which the callers'
  // checks on frames then report.
  Rendered out;
  // Signal 0, two channels, from position 0. The channel count fixes the layout of the buffer
  // below: two shorts a frame.
  RendererPtr renderer(duh_start_sigrenderer(duh, 0, 2, 0), &duh_end_sigrenderer);
  if (!renderer) return out;
  // Without these callbacks DUMB repeats the song for as long as it is asked to render. They
  // belong to the IT renderer, which plays all four module formats; a DUH with another signal type
  // has none, so the tone tests pass false.
  if (stopAtEnd) {
    DUMB_IT_SIGRENDERER* it = duh_get_it_sigrenderer(renderer.get());
    dumb_it_set_loop_callback(it, &dumb_it_callback_terminate, nullptr);
    dumb_it_set_xm_speed_zero_callback(it, &dumb_it_callback_terminate, nullptr);
  }
  constexpr long kChunk = 4096;
  std::vector<short> buffer(2 * kChunk);
  while (out.frames < maxFrames) {
    // The last request is trimmed so that the total can't pass maxFrames: for 4410 frames the loop
    // asks for 4096, then 314.
    const long want = std::min(kChunk, maxFrames - out.frames);
    // The delta is the number of DUMB units a frame advances: 1.0 at 65536 Hz, 8.192 at 8000 Hz.
    // The other arguments ask for signed 16-bit output at volume 1.
    const long got = duh_render(renderer.get(), 16, 0, 1.0f, 65536.0f / static_cast<float>(rate),
                                want, buffer.data());
    // Just the 2 * got shorts that this call wrote are looked at; what lies beyond is left from an
    // earlier chunk. Taken as an int, -32768 has the magnitude 32768, which a short can't hold.
    for (long i = 0; i < 2 * got; ++i)
      out.peak = std::max(out.peak, std::abs(static_cast<int>(buffer[i])));
    out.frames += got;
    // A short count means that the signal has ended. A song that ends exactly on a chunk's
    // boundary takes one more call, which returns 0 and stops the loop here.
    if (got < want) break;
  }
  return out;
}

// The name serves as the test's name and as the name of the file it writes, so it has to be unique
// among the cases and made of letters and digits.
struct Case {
  std::string name;
  ModuleRecipe recipe;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages; without it, it would dump the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Builds five recipes for each of the four formats and two more for XM, 22 in all. The lengths are
// kept short, since each case is rendered several times over by the tests below.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (ModuleFormat format : kFormats) {
    const std::string prefix = FormatName(format);
    // 50 ticks of 0.02 s: a second, which DUMB's truncated ticks make 65535 units.
    ModuleRecipe oneSecond;
    oneSecond.format = format;
    oneSecond.title = "One second";
    oneSecond.speed = 5;
    oneSecond.tempo = 125;
    oneSecond.rows = 10;
    cases.push_back({prefix + "OneSecond", oneSecond});

    // Tempo 160 ticks last exactly 1024 units: 64 of them are 65536.
    ModuleRecipe exact = oneSecond;
    exact.title = "Exact ticks";
    exact.speed = 4;
    exact.tempo = 160;
    exact.rows = 16;
    cases.push_back({prefix + "ExactTicks", exact});

    // Full 64-row patterns at the formats' own default speed and tempo.
    ModuleRecipe threeOrders;
    // Speed, tempo and rows keep the recipe's defaults of 6, 125 and 64: 3 * 64 * 6 = 1152 ticks
    // of 0.02 s, or 23.04 s. It is the longest case, where rounding drift shows most.
    threeOrders.format = format;
    threeOrders.title = "Three orders";
    threeOrders.orders = 3;
    cases.push_back({prefix + "ThreeOrders", threeOrders});

    // Short patterns over several orders, ending in a jump back to the start.
    ModuleRecipe loopBack;
    // 2 * 12 * 3 = 72 ticks of 819.2 units, so the expected length is 58982 units.
    loopBack.format = format;
    loopBack.title = "Loops back";
    loopBack.speed = 3;
    loopBack.tempo = 200;
    loopBack.rows = 12;
    loopBack.orders = 2;
    loopBack.loopBack = true;
    cases.push_back({prefix + "LoopBack", loopBack});

    ModuleRecipe longTitle;
    longTitle.format = format;
    // 48 characters, past the widest field (S3M's 28). MOD and XM cut it at 20, just after "longer
    // ", so the title read back must keep its trailing space.
    longTitle.title = "A title much longer than any header field allows";
    longTitle.speed = 2;
    longTitle.tempo = 64;
    longTitle.rows = 4;
    cases.push_back({prefix + "LongTitle", longTitle});
  }

  // F00 on the last row: the song ends as that row begins, one row short of the patterns.
  ModuleRecipe speedZero;
  speedZero.format = ModuleFormat::Xm;
  speedZero.title = "Speed zero";
  speedZero.speed = 5;
  speedZero.tempo = 125;
  speedZero.rows = 10;
  speedZero.orders = 2;
  speedZero.xmSpeedZero = true;
  cases.push_back({"XmSpeedZero", speedZero});

  // The same last row now carries both F00 and B00. The length must not change: the song still
  // ends where that row begins, before the jump could count.
  ModuleRecipe speedZeroThenJump = speedZero;
  speedZeroThenJump.loopBack = true;
  cases.push_back({"XmSpeedZeroBeforeLoopBack", speedZeroThenJump});
  return cases;
}

class WrittenModule : public ::testing::TestWithParam<Case> {
 protected:
  // The loaders that take a path open it through DUMB's file system hooks, which have to be
  // registered first. Reading from memory doesn't use them.
  void SetUp() override { dumb_register_stdfiles(); }

  const ModuleRecipe& recipe() const { return GetParam().recipe; }

  // The module written to a file of its own.
  std::string WriteFile() const {
    const std::string path = TempPath(GetParam().name + Extension(recipe().format));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't stand in a
    // function that returns a string. After a failed write the path is returned all the same, and
    // the caller's load is left to fail.
    EXPECT_TRUE(WriteModuleFile(path, recipe())) << path;
    return path;
  }

  // The string from WriteFile() lives until the full expression ends, so its c_str() stays valid
  // for the whole load.
  DuhPtr LoadRunThrough() const { return Own(LoadersFor(recipe().format).load(WriteFile().c_str())); }
};

TEST_P(WrittenModule, QuickLoadersTakeItFromFileAndMemory) {
  const Loaders loaders = LoadersFor(recipe().format);
  // The same module by both routes, so that a fault in the file writing can be told from one in
  // the bytes: the first entry goes through the disk, the second straight from memory.
  const DuhPtr duhs[] = {Own(loaders.loadQuick(WriteFile().c_str())),
                         ReadFromMemory(WriteModule(recipe()), loaders.readQuick)};
  for (const DuhPtr& duh : duhs) {
    ASSERT_NE(duh, nullptr);
    EXPECT_STREQ(duh_get_tag(duh.get(), "TITLE"), StoredTitle(recipe()).c_str());
    EXPECT_EQ(duh_get_length(duh.get()), -1) << "the quick loaders leave the length unknown";
  }
}

TEST_P(WrittenModule, RunThroughLoadersFindTheExpectedLength) {
  const DuhPtr duhs[] = {LoadRunThrough(),
                         ReadFromMemory(WriteModule(recipe()), LoadersFor(recipe().format).read)};
  for (const DuhPtr& duh : duhs) {
    ASSERT_NE(duh, nullptr);
    EXPECT_STREQ(duh_get_tag(duh.get(), "TITLE"), StoredTitle(recipe()).c_str());
    EXPECT_EQ(duh_get_length(duh.get()), ExpectedLength(recipe()));
  }
  EXPECT_DOUBLE_EQ(ExpectedSeconds(recipe()), ExpectedLength(recipe()) / 65536.0);
}

TEST_P(WrittenModule, PlaysTheNote) {
  const DuhPtr duh = LoadRunThrough();
  ASSERT_NE(duh, nullptr);
  // A tenth of a second is enough, as row 0 plays the note. The shortest case lasts 20480 units,
  // about 0.31 s, so the song doesn't end within it.
  const Rendered rendered = Render(duh.get(), 44100, 4410, true);
  EXPECT_GT(rendered.frames, 0);
  // The threshold only tells sound from silence; it stands for no particular volume.
  EXPECT_GT(rendered.peak, 1000);
}

TEST_P(WrittenModule, PlaybackEndsAtTheLengthWhenTheSongMayNotRepeat) {
  const DuhPtr duh = LoadRunThrough();
  ASSERT_NE(duh, nullptr);
  // The render below may run 65536 frames past this, so that a song that fails to stop shows up as
  // too many frames, not as a match with the limit.
  const long length = ExpectedLength(recipe());
  // At 65536 Hz a frame is a unit, and the renderer counts exactly as the run-through did.
  EXPECT_EQ(Render(duh.get(), 65536, length + 65536, true).frames, length);
  for (const long rate : {44100L, 48000L, 8000L}) {
    // A fresh renderer from the same DUH for each rate. The limit lies one second beyond the
    // prediction, for the same reason as above.
    const long frames = Render(duh.get(), rate, ExpectedFrames(recipe(), rate) + rate, true).frames;
    // First DUMB is held to the predicted count, then that count to plain arithmetic, so that a
    // mistake shared by both can't pass. For the 23.04 s case at 44100 Hz the tolerance comes to
    // about 11 frames.
    EXPECT_EQ(frames, ExpectedFrames(recipe(), rate)) << rate << " Hz";
    // DUMB's step per frame is rounded to 1/65536 unit, a drift of a few frames per million.
    EXPECT_NEAR(static_cast<double>(frames), length * static_cast<double>(rate) / 65536.0,
                1.0 + frames * 1e-5)
        << rate << " Hz";
  }
}

TEST_P(WrittenModule, PlaybackGoesOnPastTheLengthWhenTheSongMayRepeat) {
  const DuhPtr duh = LoadRunThrough();
  ASSERT_NE(duh, nullptr);
  // One second more than the song holds. With no callbacks set, the renderer must fill the whole
  // request, and that goes for the XM speed-zero cases too.
  const long frames = ExpectedFrames(recipe(), 8000) + 8000;
  EXPECT_EQ(Render(duh.get(), 8000, frames, false).frames, frames);
}

// The generator turns the case's name into the last part of the test's name, as in
// Recipes/WrittenModule.PlaysTheNote/ModOneSecond, which can be used to run one case alone.
INSTANTIATE_TEST_SUITE_P(Recipes, WrittenModule, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// Checks the arithmetic alone, against fixed numbers and without loading anything. First row: a
// tick at tempo 125 is 85899345 in 16.16 units, 50 of them make 4294967250, 46 short of 65536 <<
// 16, so the total truncates to 65535.
TEST(ExpectedLength, FollowsDumbsTruncatedTicks) {
  struct Row {
    int speed, tempo, rows, orders;
    bool speedZero;
    long units;
  };
  const Row table[] = {
      {5, 125, 10, 1, false, 65535},    // a second, less DUMB's rounding
      {4, 160, 16, 1, false, 65536},    // exact ticks
      {6, 125, 64, 3, false, 1509949},  // 1152 ticks of 1310.72 units
      {2, 64, 4, 1, false, 20480},      // exact ticks of 2560 units
      {5, 125, 10, 2, true, 124518},    // 19 rows, the F00 row unplayed
  };
  for (const Row& row : table) {
    for (ModuleFormat format : kFormats) {
      // Other formats can't carry the speed-zero row: their recipe isn't writable and its length
      // would be 0.
      if (row.speedZero && format != ModuleFormat::Xm) continue;
      ModuleRecipe recipe;
      recipe.format = format;
      recipe.speed = row.speed;
      recipe.tempo = row.tempo;
      recipe.rows = row.rows;
      recipe.orders = row.orders;
      recipe.xmSpeedZero = row.speedZero;
      EXPECT_EQ(ExpectedLength(recipe), row.units)
          << FormatName(format) << " speed " << row.speed << " tempo " << row.tempo;
      // At 65536 Hz a frame steps exactly one unit, so frames and units must agree.
      EXPECT_EQ(ExpectedFrames(recipe, 65536), row.units);
    }
  }
}

TEST(ModuleWriter, TitlesAreCutToTheirHeaderField) {
  const std::string title = "0123456789abcdefghijklmnopqrstuvwxyz";
  const struct {
    ModuleFormat format;
    const char* stored;
  } table[] = {
      {ModuleFormat::Mod, "0123456789abcdefghij"},
      {ModuleFormat::S3m, "0123456789abcdefghijklmnopqr"},
      {ModuleFormat::Xm, "0123456789abcdefghij"},
      {ModuleFormat::It, "0123456789abcdefghijklmnop"},
  };
  for (const auto& row : table) {
    ModuleRecipe recipe;
    recipe.format = row.format;
    recipe.title = title;
    EXPECT_EQ(StoredTitle(recipe), row.stored) << FormatName(row.format);
    // The expected strings are cut from a title longer than any field, so their sizes are the
    // field widths: 20, 28, 20 and 26.
    EXPECT_EQ(TitleFieldWidth(row.format), std::string(row.stored).size());
  }
}

// MOD's tag comes at 1080 because the title (20 bytes), 31 sample headers of 30, two single bytes
// and the 128-byte order list precede it: 20 + 930 + 2 + 128.
TEST(ModuleWriter, WritesEachFormatsSignature) {
  const struct {
    ModuleFormat format;
    std::size_t offset;
    std::string signature;
  } table[] = {
      {ModuleFormat::Mod, 1080, "M.K."},
      {ModuleFormat::S3m, 44, "SCRM"},
      {ModuleFormat::Xm, 0, "Extended Module: "},
      {ModuleFormat::It, 0, "IMPM"},
  };
  for (const auto& row : table) {
    ModuleRecipe recipe;
    recipe.format = row.format;
    const std::vector<unsigned char> bytes = WriteModule(recipe);
    // ASSERT, since the iterators below would run past the end of a shorter or empty result.
    ASSERT_GE(bytes.size(), row.offset + row.signature.size()) << FormatName(row.format);
    const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(row.offset);
    EXPECT_EQ(std::string(start, start + static_cast<std::ptrdiff_t>(row.signature.size())),
              row.signature)
        << FormatName(row.format);
  }
}

TEST(ModuleWriter, WithoutTheNoteTheSongIsSilent) {
  dumb_register_stdfiles();
  for (ModuleFormat format : kFormats) {
    ModuleRecipe recipe;
    recipe.format = format;
    // 8 rows at the default speed and tempo are 48 ticks, 0.96 s, so the song ends before the
    // 44100-frame limit and the frame count still means something.
    recipe.rows = 8;
    recipe.note = false;
    const DuhPtr duh = ReadFromMemory(WriteModule(recipe), LoadersFor(format).read);
    ASSERT_NE(duh, nullptr) << FormatName(format);
    const Rendered rendered = Render(duh.get(), 44100, 44100, true);
    EXPECT_EQ(rendered.frames, ExpectedFrames(recipe, 44100)) << FormatName(format);
    // The counterpart of PlaysTheNote: exact zero shows that the sound measured there comes from
    // the note and not from the renderer.
    EXPECT_EQ(rendered.peak, 0) << FormatName(format);
  }
}

TEST(ModuleWriter, RefusesWhatItCannotExpress) {
  // Starts from a default recipe, which is writable in all four formats, so an entry is refused
  // for what its lambda changes and nothing else. The parameter is auto because every lambda has a
  // type of its own.
  const auto with = [](ModuleFormat format, auto change) {
    ModuleRecipe recipe;
    recipe.format = format;
    change(recipe);
    return recipe;
  };
  // Most entries lie one step outside a limit, such as 65 rows for MOD or 201 for IT; the edges
  // table further down holds values on the accepted side.
  const ModuleRecipe refused[] = {
      with(ModuleFormat::It, [](ModuleRecipe& s) { s.speed = 0; }),
      with(ModuleFormat::S3m, [](ModuleRecipe& s) { s.speed = 256; }),
      with(ModuleFormat::Mod, [](ModuleRecipe& s) { s.speed = 32; }),  // would read as a tempo
      with(ModuleFormat::Mod, [](ModuleRecipe& s) { s.tempo = 31; }),  // would read as a speed
      with(ModuleFormat::Xm, [](ModuleRecipe& s) { s.tempo = 256; }),
      with(ModuleFormat::Mod, [](ModuleRecipe& s) { s.rows = 65; }),
      with(ModuleFormat::S3m, [](ModuleRecipe& s) { s.rows = 65; }),
      with(ModuleFormat::It, [](ModuleRecipe& s) { s.rows = 201; }),
      with(ModuleFormat::Xm, [](ModuleRecipe& s) { s.rows = 257; }),
      with(ModuleFormat::Xm, [](ModuleRecipe& s) { s.rows = 0; }),
      with(ModuleFormat::S3m, [](ModuleRecipe& s) { s.orders = 0; }),
      with(ModuleFormat::Mod, [](ModuleRecipe& s) { s.orders = 65; }),
      with(ModuleFormat::It, [](ModuleRecipe& s) { s.xmSpeedZero = true; }),
      with(ModuleFormat::Xm,
           [](ModuleRecipe& s) {
             // With the default single order, one row makes F00 fall on the song's very first row.
             s.xmSpeedZero = true;
             s.rows = 1;
           }),
      // A sample shape: IT only, without a fault, with a loop inside the sample.
      with(ModuleFormat::Xm, [](ModuleRecipe& s) { s.itSample = {10, false, ItSampleShape::Loop::Off, 0, 0, 8363}; }),
      with(ModuleFormat::It,
           [](ModuleRecipe& s) {
             // The values fill ItSampleShape in declaration order: frames, sixteenBit, loop,
             // loopStart, loopEnd, c5Speed; the rest keep their defaults. Reordering the struct's
             // fields would change what these entries mean. This shape is valid by itself, and the
             // fault is what rules it out.
             s.itSample = {10, false, ItSampleShape::Loop::Off, 0, 0, 8363};
             s.fault = Fault::TempoZero;
           }),
      with(ModuleFormat::It, [](ModuleRecipe& s) { s.itSample = {65537, false, ItSampleShape::Loop::Off, 0, 0, 8363}; }),
      with(ModuleFormat::It, [](ModuleRecipe& s) { s.itSample = {10, true, ItSampleShape::Loop::Off, 0, 0, 0}; }),
      with(ModuleFormat::It, [](ModuleRecipe& s) { s.itSample = {10, true, ItSampleShape::Loop::Forward, 4, 4, 8363}; }),
      with(ModuleFormat::It, [](ModuleRecipe& s) { s.itSample = {10, true, ItSampleShape::Loop::PingPong, 0, 11, 8363}; }),
      // Packing is for a sample shape: the square wave is stored plain.
      with(ModuleFormat::It, [](ModuleRecipe& s) { s.itSample.packing = ItSampleShape::Packing::It214; }),
  };
  // All the public functions have to agree on a refusal: no bytes, length 0 and no file, not just
  // a false from IsWritable.
  for (const ModuleRecipe& recipe : refused) {
    EXPECT_FALSE(IsWritable(recipe)) << FormatName(recipe.format);
    EXPECT_TRUE(WriteModule(recipe).empty()) << FormatName(recipe.format);
    EXPECT_EQ(ExpectedLength(recipe), 0) << FormatName(recipe.format);
    EXPECT_FALSE(WriteModuleFile(TempPath("refused.mod"), recipe));
  }
  const ModuleRecipe edges[] = {
      with(ModuleFormat::Mod,
           [](ModuleRecipe& s) {
             // MOD sets both with the same Fxx effect, where values below 32 are speeds and the
             // rest tempos. 31 and 32 are the two neighbours at that divide.
             s.speed = 31;
             s.tempo = 32;
             s.rows = 1;
           }),
      with(ModuleFormat::Xm,
           [](ModuleRecipe& s) {
             // The most rows that XM allows: 256 * 64 = 16384, or 98304 ticks at speed 6, about
             // 964 s. It is only loaded and measured, not rendered.
             s.rows = 256;
             s.orders = 64;
             s.tempo = 255;
           }),
      with(ModuleFormat::It, [](ModuleRecipe& s) { s.rows = 200; }),
      with(ModuleFormat::S3m,
           [](ModuleRecipe& s) {
             s.speed = 255;
             s.rows = 4;
           }),
      with(ModuleFormat::Xm,
           [](ModuleRecipe& s) {
             // The smallest song that may hold F00: row 0 plays its 6 ticks and row 1 ends it, at
             // 7864 units.
             s.xmSpeedZero = true;
             s.rows = 2;
           }),
      with(ModuleFormat::It, [](ModuleRecipe& s) { s.itSample = {1, false, ItSampleShape::Loop::Off, 0, 0, 1}; }),
      with(ModuleFormat::It,
           [](ModuleRecipe& s) { s.itSample = {65536, true, ItSampleShape::Loop::PingPong, 65535, 65536, 9999999}; }),
      // Packed: four 16-bit blocks, the last one full.
      with(ModuleFormat::It,
           [](ModuleRecipe& s) {
             s.itSample = {65536, true, ItSampleShape::Loop::Off, 0, 0, 8363, ItSampleShape::Packing::It215};
           }),
  };
  dumb_register_stdfiles();
  for (const ModuleRecipe& recipe : edges) {
    ASSERT_TRUE(IsWritable(recipe)) << FormatName(recipe.format);
    // The run-through reader is needed here, as the quick one would report -1 in place of a
    // length.
    const DuhPtr duh = ReadFromMemory(WriteModule(recipe), LoadersFor(recipe.format).read);
    ASSERT_NE(duh, nullptr) << FormatName(recipe.format);
    EXPECT_EQ(duh_get_length(duh.get()), ExpectedLength(recipe)) << FormatName(recipe.format);
  }
}

TEST(ModuleWriter, ReportsAFileItCannotWrite) {
  // The default recipe is writable, so false can only come from the missing folder.
  EXPECT_FALSE(WriteModuleFile(TempPath("no-such-folder") + "/song.it", ModuleRecipe()));
}

class DuhFixture : public ::testing::Test {
 protected:
  // Per test, since code elsewhere in the process may call dumb_exit(), which forgets
  // every registered signal type.
  void SetUp() override {
    dumb_register_stdfiles();
    RegisterTestSignalType();
  }
};

TEST_F(DuhFixture, LoadDuhTakesItAndReportsItsLength) {
  RegisterTestSignalType();  // again: registering twice changes nothing
  // The shortest length there is, exactly one second, and one that is no whole number of seconds.
  for (const long length : {1L, 65536L, 3 * 65536L + 123}) {
    const std::string path = TempPath("tone-" + std::to_string(length) + ".duh");
    ASSERT_TRUE(WriteDuhFile(path, length));
    const DuhPtr duh = Own(load_duh(path.c_str()));
    ASSERT_NE(duh, nullptr) << length;
    EXPECT_EQ(duh_get_length(duh.get()), length);
    EXPECT_EQ(duh_get_tag(duh.get(), "TITLE"), nullptr);
  }
}

TEST_F(DuhFixture, RendersTheToneOnEveryChannelFromAnyPositionToTheEnd) {
  constexpr long kLength = 65536 / 4;
  const TestTone tone{1000, 0x200000};
  const std::vector<unsigned char> bytes = WriteDuh(kLength, tone);
  const DuhPtr duh = ReadFromMemory(bytes, &read_duh);
  ASSERT_NE(duh, nullptr);
  // Besides the start and a point inside, the last two entries start one unit before the end and
  // at the end itself, where 1 frame and 0 frames are due.
  const struct {
    int channels;
    long start;
  } table[] = {{1, 0}, {2, 0}, {2, 1000}, {1, kLength - 1}, {2, kLength}};
  for (const auto& row : table) {
    RendererPtr renderer(duh_start_sigrenderer(duh.get(), 0, row.channels, row.start),
                         &duh_end_sigrenderer);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(duh_sigrenderer_get_n_channels(renderer.get()), row.channels);
    // One frame per unit, so frame i lies at unit start + i.
    std::vector<short> out(static_cast<std::size_t>(2 * (kLength + 10)));
    // Asks for 10 frames more than the whole signal has, so that the count is set by the signal's
    // end and not by the request. The buffer is sized for two channels and serves one as well.
    const long frames = duh_render(renderer.get(), 16, 0, 1.0f, 1.0f, kLength + 10, out.data());
    ASSERT_EQ(frames, kLength - row.start) << row.channels << " channels from " << row.start;
    bool bothHalves[2] = {false, false};
    for (long i = 0; i < frames; ++i) {
      // The position is in 1/65536 of a unit: the unit number sits above 16 fraction bits, which
      // are 0 here because frames fall on whole units.
      const auto position = static_cast<unsigned long long>(row.start + i) << 16;
      const long expected = TestToneValue(tone, position) / 256;  // 16-bit output
      // Indexed by sign: element 1 records a value above zero, element 0 one at or below it.
      bothHalves[expected > 0] = true;
      for (int c = 0; c < row.channels; ++c) {
        // Channels are interleaved, so channel c of frame i lies at i * channels + c, and all
        // channels must hold the same value.
        ASSERT_EQ(out[static_cast<std::size_t>(i * row.channels + c)], expected)
            << "frame " << i << " channel " << c;
      }
    }
    // Guards against a constant signal passing the comparison above. The runs of 1 and 0 frames
    // can't show both signs, hence the condition on the length, which expects false for them.
    EXPECT_EQ(bothHalves[0] && bothHalves[1], frames > 1000);
    // The position counts from the start of the signal, not from where the renderer began, so it
    // is the same for all starts.
    EXPECT_EQ(duh_sigrenderer_get_position(renderer.get()), kLength);
  }
}

TEST_F(DuhFixture, PlaysForItsLengthAtAnyRate) {
  constexpr long kLength = 3 * 65536 / 2;
  const DuhPtr duh = ReadFromMemory(WriteDuh(kLength), &read_duh);
  ASSERT_NE(duh, nullptr);
  for (const long rate : {44100L, 48000L, 22050L}) {
    // The signal lasts 1.5 s and the limit is 2 s, so it must end by itself: 66150 frames at 44100
    // Hz against a limit of 88200.
    const Rendered rendered = Render(duh.get(), rate, 2 * rate, false);
    EXPECT_NEAR(static_cast<double>(rendered.frames), kLength * static_cast<double>(rate) / 65536.0,
                1.0)
        << rate;
    // Samples inside DUMB have 8 more bits than the 16-bit output, so an amplitude of 0x200000
    // comes out as 8192.
    EXPECT_EQ(rendered.peak, 0x200000 / 256) << rate;
  }
}

TEST_F(DuhFixture, DumbRefusesTheFileWhileItsTypeIsUnknown) {
  std::vector<unsigned char> bytes = WriteDuh(65536);
  // Checked before the copy, which overwrites bytes 12 to 15 in place and relies on their being
  // there.
  ASSERT_EQ(bytes.size(), 24u);
  // The type id follows the signature, the length and the signal count.
  const std::string other = "XTRK";
  // Three four-byte fields come first, hence offset 12. Nothing else changes, so the refusal can
  // only be due to the type, which has not been registered.
  std::copy(other.begin(), other.end(), bytes.begin() + 12);
  EXPECT_EQ(ReadFromMemory(bytes, &read_duh), nullptr);
}

TEST_F(DuhFixture, RefusesWhatItCannotWrite) {
  EXPECT_TRUE(WriteDuh(0).empty());
  EXPECT_TRUE(WriteDuh(-5).empty());
  EXPECT_TRUE(WriteDuh(65536, TestTone{0, 1000}).empty());
  // 0x800000 is one above the largest positive value of a signed 24-bit sample, 0x7FFFFF.
  EXPECT_TRUE(WriteDuh(65536, TestTone{440, 0x800000}).empty());
  EXPECT_TRUE(WriteDuh(65536, TestTone{440, -1}).empty());
  EXPECT_FALSE(WriteDuhFile(TempPath("no-such-folder") + "/tone.duh", 65536));
  // Here the folder exists and the length is at fault, the reverse of the check before it.
  EXPECT_FALSE(WriteDuhFile(TempPath("refused.duh"), 0));
}

}  // namespace
}  // namespace trelkin::testing
