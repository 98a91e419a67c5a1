#pragma once
// Tiny tracker modules, written from scratch in memory, whose title, speed, tempo and
// length are known exactly, so that tests can be built around known durations. Every
// module has four channels and one sample: a looped 32-frame 8-bit square wave that a
// note on row 0 of each pattern plays at 8363 Hz (middle C), so the output is never
// silence. IT modules can also play it through an instrument, and carry what crafted
// files hold (see itEnvelopeNodes and itDuplicateEvent).

#include <cstddef>
#include <string>
#include <vector>

namespace trelkin::testing {

enum class ModuleFormat { Mod, S3m, Xm, It };

// What crafted or damaged files hold, each written into an otherwise ordinary module.
// The comments say where each may go, and how DUMB, with our patches, plays the result.
enum class Fault {
  None,
  // IT, S3M, XM: the header's initial tempo is 0. Played at 125, as the formats' default.
  TempoZero,
  // IT, S3M: the sample is tuned to 0 Hz (its C5 speed is 0). Loads; the note is silent.
  SampleSpeedZero,
  // IT, S3M: the sample claims a C5 speed of 0x7FFFFFFF Hz (S3M: 0x3FFFFFFF, which DUMB
  // doubles), so the resampler's step is beyond what its int holds. Loads and plays.
  SampleSpeedHuge,
  // XM, rows >= 2: row 1 of every pattern holds a key-off for the note's channel that
  // names instrument 2, beyond the only one there is. Plays for the song's length; with
  // no envelope to release, the key-off silences the note.
  XmKeyOffForeignInstrument,
  // MOD: tagged "FLT8", Startrekker's eight channels. Each pattern is stored as two
  // four-channel halves, and the order list counts halves. The second halves are empty,
  // so the song sounds exactly as with the "M.K." tag.
  ModFlt8,
  // MOD: the old 15-sample layout of Ultimate Soundtracker and its kin: 15 sample
  // headers, then the order list and the patterns, with no tag at 1080 to tell what the
  // file is. Sounds exactly as with the "M.K." tag.
  ModFifteenSamples,
  // IT: the sample is flagged as packed and stereo, a layout that is not known. The
  // sample is left out: the module loads, and is silent.
  ItPackedStereoSample,
  // IT, S3M, XM: the sample's length claims 0x7FFFFFF0 frames (XM: bytes), far more than
  // the file holds, and its loop is off (DUMB drops what follows a loop unread). The
  // sample ends with the file, after its 32 frames: the note plays them once. Plays.
  SampleLengthBeyondFile,
  // IT, XM: every pattern is stored with no rows and no data, so rows, note and
  // loopBack write nothing (loopBack and xmSpeedZero must be off). Each pattern
  // plays as one empty row.
  EmptyPatterns,
  // IT: the first pattern's packed data fill the 65535 bytes that its length field can
  // count, with row ends after the song's own rows, and end in an event whose mask
  // promises five bytes more. The cut event is dropped: plays as without it.
  ItPatternCutShort,
  // XM, rows <= 32: the first pattern stores 256 rows, of which a pattern break on the
  // recipe's last row plays only the recipe's. Its packed data fill the 1280 bytes a
  // channel that DUMB's reader holds them in, and end in an event whose mask promises
  // five bytes more. The cut event is dropped: plays as without it.
  XmPatternCutShort,
  // XM: the sample is 16-bit: 40000 frames, looped, of a sawtooth that falls by one step
  // a frame, so that every delta is stored as 0xFFFF. DUMB's reader summed the deltas in
  // an int, which overflowed from frame 32769 on, in a valid file. Plays.
  XmLong16BitSample,
  // IT: the sample is packed (IT 2.14 compression), 8-bit or 16-bit, and its one block
  // starts by changing the bit width to 0, or to 40, wider than any that the format has.
  // The sample is corrupt from there on, and plays silent.
  ItPackedWidthZero,
  ItPackedWidthTooWide,
  ItPacked16WidthZero,
  ItPacked16WidthTooWide,
  // IT: in instrument mode, with the new-note action "continue", every row plays the
  // note on three of the four channels, panned hard right, at full volume and full
  // mixing volume, and the sample is a constant full-scale level. The notes left
  // playing pile up to 195 voices, whose sum passes what an int holds from 130 on
  // (44 rows in). Plays, as DUMB sums it: wrapping around.
  ItManyLoudVoices,
  // IT, S3M: the sample's loop holds only two frames, across the square wave's step.
  // With a sampleSpeed that steps thousands of frames an output frame, the resampler
  // passes the loop thousands of times a frame, which DUMB did one by one. Plays.
  TinyLoop,
  // IT: likewise, with a ping-pong loop.
  TinyPingPongLoop,
  // S3M: a second instrument, which no note plays, is an AdLib (FM) melody instrument.
  // DUMB has no FM synthesis and refused the whole file; the AdLib instrument is left
  // out, silent, and the song plays as without it.
  S3mAdlibInstrument,
  // S3M: each pattern stores only the rows that the song plays, not the 64 that S3M
  // patterns always hold, as some writers store them; DUMB read on into the next part
  // of the file and refused it. The rows not stored are empty: plays as without it.
  S3mShortPatterns,
  // Files cut short, as a download that broke off leaves them: the module as it is
  // written without a fault (WriteModuleUncut), its end missing.
  // MOD, S3M, XM, IT: the file ends in the sample's data, of which the first 20 of 32
  // frames are there. The sample ends with them, and its loop over all 32 is dropped:
  // each note plays those 20 frames once, as the complete file plays them, then
  // silence. Plays, for the song's length.
  CutInSampleData,
  // MOD, S3M, XM, IT, rows 2..63: the file ends in the last pattern's data, and what
  // follows it (the sample's data; XM: the instrument) is missing. MOD and S3M: in the
  // flow event of the last played row, whose break is then not reached, so the pattern
  // plays all of its 64 rows; XM and IT: at the start of row rows / 2, the rows after it
  // empty as they are anyway. Plays silently.
  CutInPatternData,
  // IT: the sample is packed (IT 2.14 compression), one block of 9-bit values that holds
  // the square wave whole, and the file ends in that block. The frames that it doesn't
  // hold whole are 0: all of them. Plays silently; uncut, as the unpacked square wave.
  ItPackedCutShort,
  // IT: 255 more samples, which no note plays, each packed 16-bit, claiming 0x7FFFFFF0
  // frames with no loop, their data blocks that say they hold no bytes (each unpacks to
  // 0x4000 frames of 0), in 64 KiB of zeros at the end of the file, a 255th of it apart.
  // Together they may unpack no more than 8 frames a byte of the whole file: the first
  // two take them all, the others are left out. Plays, as without them.
  ItManyPackedSamples,
  // IT, S3M, XM, MOD: the sample's length field claims recipe.claimedLength frames (XM:
  // bytes; MOD, whose field has 16 bits: 0xFFFF words, the most it holds), and the loop
  // over the square wave's 32 frames stays, so that the sample ends with the loop. Plays,
  // as without the fault, in every build.
  SampleLengthField,
  // IT, S3M, XM: likewise, with the loop off: the sample ends with the file, after its
  // 32 frames, which the note plays once (as SampleLengthBeyondFile). Plays.
  SampleLengthFieldUnlooped,
  // IT, rows >= 27: the sample has a sustain loop as well as its loop, both over its 32
  // frames, and every row after row 0 holds a note-off (===) for the note's channel, so
  // each pattern gives a released note 26 or more note-offs more. DUMB moved a released
  // note on by the time it had lost in its loops at every one, twice as far each time,
  // until its position lay 2^31 frames past the loop: the run-through and seeks never
  // returned, and playback read far outside the sample. The first note-off releases
  // the note into its loop, the others change nothing: plays, for the song's length.
  ItNoteOffs,
  // IT, rows >= 27: likewise, with a ping-pong sustain loop.
  ItNoteOffsPingPongSustain,
  // IT, rows >= 27: likewise, but each note-off names the instrument (in sample mode:
  // the sample) too, which takes the note back to its sustain loop before the note-off
  // releases it again, so every row moves it on anew. Plays, for the song's length.
  ItNoteOffsRetriggered,
  // IT, S3M: the order list starts with its end (255), so the song reaches no pattern
  // and can't start. DUMB loaded it, then failed every start of playback, and the
  // run-through failed as if memory had run out. Refused.
  NoPlayableOrder,
  // IT, rows >= 2: not a fault, but what the note-off runaway's patch must leave as it
  // was: the sample has a sustain loop over frames 8 to 24, inside its loop over all 32,
  // and row rows / 2 holds one note-off, which moves the note on by the time it lost in
  // the sustain loop and releases it into the loop. Plays, as unmodified DUMB plays it.
  ItSustainLoopReleased,
  // IT, rows >= 2: likewise, with both loops ping-pong.
  ItPingPongLoopsReleased,
  // MOD, S3M, XM, IT, rows >= 5: each of the three channels without the note loops rows 1
  // to rows - 2 - c (c = 0, 1, 2) fifteen times more (E60 and E6F; S3M, IT: SB0 and SBF), so
  // the loops nest across the channels: 4096 passes, over 8 hours from one pattern of 64
  // rows at speed 6. The run-through stops at its 3 hours, which ExpectedLength gives;
  // playback goes on past them.
  NestedPatternLoops,
};

// IT only: the sample the note plays, in place of the square wave, for the mixer's edge
// cases (its loops and steps). frames == 0 keeps the square wave. The data is a ramp with
// a bend, so that no two neighbouring frames are alike and interpolation shows.
struct ItSampleShape {
  enum class Loop { Off, Forward, PingPong };
  int frames = 0;  // 1..65536 when set
  bool sixteenBit = false;
  Loop loop = Loop::Forward;
  int loopStart = 0;  // frames, 0 <= loopStart < loopEnd <= frames, when looped
  int loopEnd = 0;
  // The speed at which C-5 plays, 1..0x7FFFFFFF Hz; the note played is C-5.
  unsigned long c5Speed = 8363;
  // How the data are stored: as they are, or packed as Impulse Tracker packs them, in
  // blocks of 0x8000 bytes (8-bit) or 0x4000 frames (16-bit), each value with the
  // narrowest bit width that holds it, the width changed whenever it must. The ramp's
  // 8-bit steps are small and negative (values of 5 or 6 bits, whose sign the reader
  // must extend), its 16-bit ones of 10 to 13 bits. IT 2.14 stores each frame's change from
  // the one before; IT 2.15 the change of that change, and is told by the header's
  // "compatible with" version, 2.15 (and the sample's delta flag, for other readers).
  // Packed or not, the decoded sample is the same.
  enum class Packing { None, It214, It215 };
  Packing packing = Packing::None;
  // Two channels a frame (the right one another ramp), as DUMB reads a plain stereo IT
  // sample: the frames' values one after the other, left then right.
  bool stereo = false;
  // The note plays in surround (S91), which DUMB mixes at a negative right volume.
  bool surround = false;
};

struct ModuleRecipe {
  ModuleFormat format = ModuleFormat::It;
  // The song name, cut to the header's field (TitleFieldWidth) and NUL-padded.
  std::string title;
  // Initial ticks per row: 1..255, or 1..31 for MOD, which has no header field and
  // starts at 6, so other values are set with an Fxx effect on row 0 of every pattern.
  int speed = 6;
  // Initial tempo in BPM, 32..255. MOD starts at 125 and is likewise set with Fxx.
  int tempo = 125;
  // Rows per pattern: 1..64 for MOD and S3M, whose patterns always hold 64 rows and
  // end early with a pattern break (Dxx / Cxx) on the last row; 1..256 for XM and
  // 1..200 for IT, which store the row count itself (IT even below the 32 rows that
  // Impulse Tracker's editor allows; DUMB plays such patterns as written).
  int rows = 64;
  // Orders in the order list, 1..64; order i plays pattern i, and the patterns are
  // identical but for the B00 or F00 below, on the last row of the last one.
  int orders = 1;
  // The last row of the last order carries a position jump (B00) back to order 0. DUMB
  // times it exactly like running off the end of the order list, which also loops back
  // to order 0; the jump is there for code that tells the two apart.
  bool loopBack = false;
  // XM only: the last row of the last order sets speed 0 (F00), which FastTracker II
  // takes as "stop". Needs at least two rows in the whole song, because DUMB plays the
  // very first row while starting a renderer, before any callback can be installed.
  bool xmSpeedZero = false;
  // Whether row 0 of each pattern plays the note. Without it the module is silent.
  bool note = true;
  // IT only. -1 writes the module in sample mode. 0..255 writes it in instrument mode,
  // with one instrument (new-format header) that maps every note to the sample and
  // whose volume envelope is on and declares this many nodes. The format's envelope
  // block has room for 25; min(n, 25) flat full-volume nodes are written, but the count
  // is stored as given, as a crafted file would hold it. DUMB refuses counts above 25
  // (our patch 0001: it used to write past its node arrays), turns an envelope of 0
  // nodes off, and plays 1..25 nodes exactly as sample mode plays, for the same length.
  int itEnvelopeNodes = -1;
  // IT only: row 0 of each pattern carries two packed events for the note's channel
  // (the note, or a volume of 64 without it, then a volume of 64: the sample's own, so
  // nothing sounds different). DUMB's duplicate-event detector, a developer aid, appends
  // to dupentry.txt in the current folder on such rows, and abort()s when it can't.
  bool itDuplicateEvent = false;
  // A crafted file's fault, written where the enumerator says it may go.
  Fault fault = Fault::None;
  // IT, S3M: the sample's C5 speed in Hz, when not 0 (S3M: at most 0x3FFFFFFF, which DUMB
  // doubles); by default 8363, where the note plays the sample at its own rate.
  unsigned long sampleSpeed = 0;
  // IT only, with no fault: the sample, when not the square wave.
  ItSampleShape itSample;
  // SampleLengthField, SampleLengthFieldUnlooped: what the sample's 32-bit length field
  // claims. Lengths from 2^31 up are where a 32-bit long and a 64-bit one part.
  unsigned long claimedLength = 0xFFFFFFFE;
};

// The module that plays for exactly 1.000 s, 65536 units: 16 rows at speed 4, tempo 160.
// (Tempo 160 is one whose ticks DUMB keeps exactly.)
inline ModuleRecipe OneSecond(ModuleFormat format) {
  ModuleRecipe recipe;
  recipe.format = format;
  recipe.title = "One second";
  recipe.speed = 4;
  recipe.tempo = 160;
  recipe.rows = 16;
  return recipe;
}

// Bytes of each format's title field: MOD 20, S3M 28, XM 20, IT 26. DUMB reads the whole
// field, so a title that fills it comes back whole, without a terminator in the file.
std::size_t TitleFieldWidth(ModuleFormat format);
// The title as DUMB reports it for this recipe: recipe.title cut to the field, and at any NUL.
std::string StoredTitle(const ModuleRecipe& recipe);
// The usual file extension, with its dot, lower case (".mod", ".s3m", ".xm", ".it").
const char* Extension(ModuleFormat format);

// Whether the recipe is within the ranges above; the writers refuse any other.
bool IsWritable(const ModuleRecipe& recipe);

// The module's bytes; empty when !IsWritable(recipe).
std::vector<unsigned char> WriteModule(const ModuleRecipe& recipe);
// For the faults of files cut short (CutInSampleData, CutInPatternData, ItPackedCutShort):
// the module as it was before its end went missing, of which WriteModule's bytes are the
// start. For any other recipe, the same as WriteModule.
std::vector<unsigned char> WriteModuleUncut(const ModuleRecipe& recipe);
// Writes the module to path; false if the recipe isn't writable or the file can't be written.
bool WriteModuleFile(const std::string& path, const ModuleRecipe& recipe);

// The length that DUMB's initial run-through (dumb_load_it() etc.) computes, in DUMB
// units of 1/65536 s: the time until the song first loops back (at a B00 jump or at the
// end of the order list) or, with xmSpeedZero, until the row that sets speed 0 starts.
// A tick lasts 2.5 / tempo s, which DUMB keeps in 16.16 fixed-point units, truncated to
// (163840 << 16) / tempo, and the total is truncated again, so most tempos come out up to a
// unit short of the exact figure: speed 5 at tempo 125 for 10 rows is 1 s, but DUMB says 65535.
// Tempos 32, 40, 64, 80, 128 and 160 have exact ticks (speed 4 at 160 for 16 rows is 65536).
// With a fault, the length of the song as the fault's comment says it plays.
// 0 when !IsWritable(recipe).
long ExpectedLength(const ModuleRecipe& recipe);
// ExpectedLength in seconds, also for songs longer than a 32-bit long counts (9.1 hours).
double ExpectedSeconds(const ModuleRecipe& recipe);
// The frames that DUMB renders, with duh_render() at delta 65536.0f / rate and a
// terminating loop (or XM speed-zero) callback, before it ends. DUMB rounds each frame's
// step to 1/65536 unit and truncates the total, so this drifts from ExpectedLength * rate
// / 65536 by a few frames per million (4 short in 23 s at 44100 Hz, 5 over at 48000 Hz);
// at rate 65536 it equals ExpectedLength. 0 when !IsWritable(recipe).
long ExpectedFrames(const ModuleRecipe& recipe, long rate);

}  // namespace trelkin::testing
