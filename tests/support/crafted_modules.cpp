/*
 * Builds the recipes for deliberately damaged songs and the table that pairs each with a name and
 * the outcome expected of it. TwoSeconds is the base that the other song builders start from,
 * overriding only the fields their case needs, while Tuned adjusts a recipe that is already built.
 * Nothing here produces module bytes or checks a combination: a recipe is plain data until
 * WriteModule reads it, and one that IsWritable rejects comes out as an empty module. The
 * functions share no state, so they can be called in any order.
 */
#include "support/crafted_modules.h"

namespace trelkin::testing {

// The fault is stored without asking whether it fits the format; FaultFits decides that when the
// module is written. An XM-only fault paired with F::It, for example, gives no bytes at all.
ModuleRecipe TwoSeconds(ModuleFormat format, Fault fault) {
  ModuleRecipe recipe = OneSecond(format);
  recipe.title = "Crafted";
  // Each order plays a pattern of its own, so two orders double the length. They also separate the
  // faults by place: the patterns cut short by a fault of that name are order 0's, while
  // CutInPatternData ends the file in the last order's, leaving the first pattern whole.
  recipe.orders = 2;
  recipe.fault = fault;
  return recipe;
}

// Works on its own copy, so the caller's recipe keeps its tuning. A speed of 0 doesn't mean 0 Hz:
// the writer then falls back to 8363 Hz, and SampleSpeedZero is the way to store a real 0. IT
// takes up to 0x7FFFFFFF and S3M up to 0x3FFFFFFF; any nonzero speed makes a MOD or XM recipe
// unwritable.
ModuleRecipe Tuned(ModuleRecipe recipe, unsigned long speed) {
  recipe.sampleSpeed = speed;
  return recipe;
}

ModuleRecipe Claiming(ModuleFormat format, Fault fault, unsigned long length) {
  ModuleRecipe recipe = TwoSeconds(format, fault);
  // Only the two SampleLengthField faults read this, and only its low 32 bits. The file still
  // holds just the 32 frames of the square wave. The MOD writer ignores the value and stores
  // 0xFFFF words, which is why the MOD row of the table calls TwoSeconds instead.
  recipe.claimedLength = length;
  return recipe;
}

// The length no longer follows from the two-second base. At tempo 125 a tick lasts 0.02 s, so the
// 80 rows take 480 ticks or 9.6 s at speed 6, and 80 ticks or 1.6 s at speed 1.
ModuleRecipe NoteOffs(Fault fault, int speed, bool instruments) {
  ModuleRecipe recipe = TwoSeconds(ModuleFormat::It, fault);
  // The note-off faults need at least 27 rows to be writable. With 40, row 0 starts the note and
  // rows 1 to 39 each send another note-off.
  recipe.rows = 40;
  recipe.speed = speed;
  recipe.tempo = 125;
  // -1 selects sample mode. 0 is not "none": it turns instrument mode on, with a volume envelope
  // that is enabled but declares no nodes.
  recipe.itEnvelopeNodes = instruments ? 0 : -1;
  return recipe;
}

// CraftedModules doesn't include this song; its table has the two-second form of the same fault.
// The envelope setting must stay at -1 for ItManyLoudVoices, since the writer switches to
// instrument mode by itself. Three of the four channels then start a note on every row, and the
// earlier notes play on behind them.
ModuleRecipe ManyVoicesLong() {
  ModuleRecipe recipe = TwoSeconds(ModuleFormat::It, Fault::ItManyLoudVoices);
  recipe.title = "Many voices, long";
  // With speed equal to tempo, a row lasts 255 ticks of 2.5/255 s, which is 2.5 s. The 64 * 200 =
  // 12800 rows therefore take 32000 s, close to nine hours.
  recipe.speed = 255;
  recipe.tempo = 255;
  // 200 rows and 64 orders are the most that IsWritable accepts for an IT module, as 255 is for
  // speed and tempo; raising any of them makes the recipe unwritable.
  recipe.rows = 200;
  recipe.orders = 64;
  return recipe;
}

// Builds a fresh table on each call. The names point to string literals, so they outlive the
// vector. A new row needs a fault that FaultFits allows for its format.
std::vector<Crafted> CraftedModules() {
  using F = ModuleFormat;
  // The claimed lengths straddle the sign bit of a 32-bit field: 0x7FFFFFFF is the largest
  // positive value, while 0x80000000 and 0xFFFFFFFE are negative when read as signed, the latter
  // as -2. The S3M tiny loop is tuned to 0x3FFFFFFF because DUMB doubles an S3M's stored speed,
  // giving 0x7FFFFFFE. The last two rows play at 8 * 8363 = 66904 Hz, with a sustain loop over
  // frames 8 to 24 that a single note-off releases halfway through the pattern.
  return {
      {"IT tempo 0", TwoSeconds(F::It, Fault::TempoZero), Outcome::Plays},
      {"S3M tempo 0", TwoSeconds(F::S3m, Fault::TempoZero), Outcome::Plays},
      {"XM tempo 0", TwoSeconds(F::Xm, Fault::TempoZero), Outcome::Plays},
      {"IT sample at 0 Hz", TwoSeconds(F::It, Fault::SampleSpeedZero), Outcome::PlaysSilently},
      {"S3M sample at 0 Hz", TwoSeconds(F::S3m, Fault::SampleSpeedZero), Outcome::PlaysSilently},
      {"IT sample at 2^31 Hz", TwoSeconds(F::It, Fault::SampleSpeedHuge), Outcome::Plays},
      {"S3M sample at 2^31 Hz", TwoSeconds(F::S3m, Fault::SampleSpeedHuge), Outcome::Plays},
      {"XM key-off naming a missing instrument",
       TwoSeconds(F::Xm, Fault::XmKeyOffForeignInstrument), Outcome::Plays},
      {"MOD tagged FLT8", TwoSeconds(F::Mod, Fault::ModFlt8), Outcome::Plays},
      {"MOD of 15 samples, without a tag", TwoSeconds(F::Mod, Fault::ModFifteenSamples), Outcome::Plays},
      {"IT packed stereo sample", TwoSeconds(F::It, Fault::ItPackedStereoSample),
       Outcome::PlaysSilently},
      {"IT sample longer than the file", TwoSeconds(F::It, Fault::SampleLengthBeyondFile),
       Outcome::Plays},
      {"S3M sample longer than the file", TwoSeconds(F::S3m, Fault::SampleLengthBeyondFile),
       Outcome::Plays},
      {"XM sample longer than the file", TwoSeconds(F::Xm, Fault::SampleLengthBeyondFile),
       Outcome::Plays},
      {"IT patterns of no rows", TwoSeconds(F::It, Fault::EmptyPatterns), Outcome::PlaysSilently},
      {"XM patterns of no rows", TwoSeconds(F::Xm, Fault::EmptyPatterns), Outcome::PlaysSilently},
      {"IT pattern cut short", TwoSeconds(F::It, Fault::ItPatternCutShort), Outcome::Plays},
      {"XM pattern cut short at the end of the reader's buffer",
       TwoSeconds(F::Xm, Fault::XmPatternCutShort), Outcome::Plays},
      {"XM 16-bit sample whose deltas sum past an int", TwoSeconds(F::Xm, Fault::XmLong16BitSample),
       Outcome::Plays},
      {"IT packed sample setting width 0", TwoSeconds(F::It, Fault::ItPackedWidthZero),
       Outcome::PlaysSilently},
      {"IT packed sample setting width 40", TwoSeconds(F::It, Fault::ItPackedWidthTooWide),
       Outcome::PlaysSilently},
      {"IT packed 16-bit sample setting width 0", TwoSeconds(F::It, Fault::ItPacked16WidthZero),
       Outcome::PlaysSilently},
      {"IT packed 16-bit sample setting width 40", TwoSeconds(F::It, Fault::ItPacked16WidthTooWide),
       Outcome::PlaysSilently},
      {"IT loud voices piling up", TwoSeconds(F::It, Fault::ItManyLoudVoices), Outcome::Plays},
      {"IT two-frame loop at 2^31 Hz", Tuned(TwoSeconds(F::It, Fault::TinyLoop), 0x7FFFFFFF),
       Outcome::Plays},
      {"S3M two-frame loop at 2^31 Hz", Tuned(TwoSeconds(F::S3m, Fault::TinyLoop), 0x3FFFFFFF),
       Outcome::Plays},
      {"IT two-frame ping-pong loop at 2^31 Hz",
       Tuned(TwoSeconds(F::It, Fault::TinyPingPongLoop), 0x7FFFFFFF), Outcome::Plays},
      {"S3M with an AdLib instrument", TwoSeconds(F::S3m, Fault::S3mAdlibInstrument), Outcome::Plays},
      {"S3M patterns of fewer than 64 rows", TwoSeconds(F::S3m, Fault::S3mShortPatterns), Outcome::Plays},
      {"MOD cut short in its sample data", TwoSeconds(F::Mod, Fault::CutInSampleData), Outcome::Plays},
      {"S3M cut short in its sample data", TwoSeconds(F::S3m, Fault::CutInSampleData), Outcome::Plays},
      {"XM cut short in its sample data", TwoSeconds(F::Xm, Fault::CutInSampleData), Outcome::Plays},
      {"IT cut short in its sample data", TwoSeconds(F::It, Fault::CutInSampleData), Outcome::Plays},
      {"MOD cut short in its pattern data", TwoSeconds(F::Mod, Fault::CutInPatternData),
       Outcome::PlaysSilently},
      {"S3M cut short in its pattern data", TwoSeconds(F::S3m, Fault::CutInPatternData),
       Outcome::PlaysSilently},
      {"XM cut short in its pattern data", TwoSeconds(F::Xm, Fault::CutInPatternData),
       Outcome::PlaysSilently},
      {"IT cut short in its pattern data", TwoSeconds(F::It, Fault::CutInPatternData),
       Outcome::PlaysSilently},
      {"IT cut short in its packed sample data", TwoSeconds(F::It, Fault::ItPackedCutShort),
       Outcome::PlaysSilently},
      {"IT packed samples each claiming the whole file", TwoSeconds(F::It, Fault::ItManyPackedSamples),
       Outcome::Plays},
      {"IT sample length 2^31-1", Claiming(F::It, Fault::SampleLengthField, 0x7FFFFFFF), Outcome::Plays},
      {"IT sample length 2^31", Claiming(F::It, Fault::SampleLengthField, 0x80000000), Outcome::Plays},
      {"IT sample length 2^32-2", Claiming(F::It, Fault::SampleLengthField, 0xFFFFFFFE), Outcome::Plays},
      {"IT unlooped sample length 2^31-1", Claiming(F::It, Fault::SampleLengthFieldUnlooped, 0x7FFFFFFF),
       Outcome::Plays},
      {"IT unlooped sample length 2^31", Claiming(F::It, Fault::SampleLengthFieldUnlooped, 0x80000000),
       Outcome::Plays},
      {"IT unlooped sample length 2^32-2", Claiming(F::It, Fault::SampleLengthFieldUnlooped, 0xFFFFFFFE),
       Outcome::Plays},
      {"S3M sample length 2^31-1", Claiming(F::S3m, Fault::SampleLengthField, 0x7FFFFFFF), Outcome::Plays},
      {"S3M sample length 2^31", Claiming(F::S3m, Fault::SampleLengthField, 0x80000000), Outcome::Plays},
      {"S3M sample length 2^32-2", Claiming(F::S3m, Fault::SampleLengthField, 0xFFFFFFFE), Outcome::Plays},
      {"S3M unlooped sample length 2^31-1", Claiming(F::S3m, Fault::SampleLengthFieldUnlooped, 0x7FFFFFFF),
       Outcome::Plays},
      {"S3M unlooped sample length 2^31", Claiming(F::S3m, Fault::SampleLengthFieldUnlooped, 0x80000000),
       Outcome::Plays},
      {"S3M unlooped sample length 2^32-2", Claiming(F::S3m, Fault::SampleLengthFieldUnlooped, 0xFFFFFFFE),
       Outcome::Plays},
      {"XM sample length 2^31-1", Claiming(F::Xm, Fault::SampleLengthField, 0x7FFFFFFF), Outcome::Plays},
      {"XM sample length 2^31", Claiming(F::Xm, Fault::SampleLengthField, 0x80000000), Outcome::Plays},
      {"XM sample length 2^32-2", Claiming(F::Xm, Fault::SampleLengthField, 0xFFFFFFFE), Outcome::Plays},
      {"XM unlooped sample length 2^31-1", Claiming(F::Xm, Fault::SampleLengthFieldUnlooped, 0x7FFFFFFF),
       Outcome::Plays},
      {"XM unlooped sample length 2^31", Claiming(F::Xm, Fault::SampleLengthFieldUnlooped, 0x80000000),
       Outcome::Plays},
      {"XM unlooped sample length 2^32-2", Claiming(F::Xm, Fault::SampleLengthFieldUnlooped, 0xFFFFFFFE),
       Outcome::Plays},
      {"MOD sample length 0xFFFF words", TwoSeconds(F::Mod, Fault::SampleLengthField), Outcome::Plays},
      {"IT note-offs on a released note", NoteOffs(Fault::ItNoteOffs, 6, false), Outcome::Plays},
      {"IT note-offs on a released note, speed 1", NoteOffs(Fault::ItNoteOffs, 1, false), Outcome::Plays},
      {"IT note-offs on a released instrument note", NoteOffs(Fault::ItNoteOffs, 6, true), Outcome::Plays},
      {"IT note-offs on a released note, ping-pong sustain loop",
       NoteOffs(Fault::ItNoteOffsPingPongSustain, 1, false), Outcome::Plays},
      {"IT note-offs releasing a retriggered note", NoteOffs(Fault::ItNoteOffsRetriggered, 1, false),
       Outcome::Plays},
      {"IT note-offs releasing a retriggered instrument note",
       NoteOffs(Fault::ItNoteOffsRetriggered, 6, true), Outcome::Plays},
      {"IT whose order list reaches no pattern", TwoSeconds(F::It, Fault::NoPlayableOrder), Outcome::Refused},
      {"S3M whose order list reaches no pattern", TwoSeconds(F::S3m, Fault::NoPlayableOrder), Outcome::Refused},
      {"IT note released once from its sustain loop",
       Tuned(TwoSeconds(F::It, Fault::ItSustainLoopReleased), 8 * 8363), Outcome::Plays},
      {"IT note released once from its ping-pong sustain loop",
       Tuned(TwoSeconds(F::It, Fault::ItPingPongLoopsReleased), 8 * 8363), Outcome::Plays},
  };
}

}  // namespace trelkin::testing
