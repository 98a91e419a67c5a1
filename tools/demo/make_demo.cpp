// trelkin-make-demo: composes the "trelkin demo" tune and writes it as a FastTracker II
// module (.xm), instruments and all. Every sample is synthesized here, so the repository
// carries no music it did not write. The output depends on nothing but this file: no
// clock, no random seed, no input, so the same bytes come out of every run and a test
// can hold the committed examples/demo.xm to them.
//
// Layout: the instrument synths (one function each); the song as text tables (chords,
// drum grooves, bass and arpeggio figures, melodies); the arranger that turns the tables
// into a grid of tracker cells; and the module, whose bytes the tests' XM writer lays
// out (tests/support/xm_writer.h), the one that also writes their XM fixtures.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/byte_writer.h"
#include "support/xm_writer.h"

namespace {

using trelkin::testing::ByteWriter;
using trelkin::testing::PackXmCell;
using trelkin::testing::WriteXmHeader;
using trelkin::testing::WriteXmInstrument;
using trelkin::testing::WriteXmPattern;
using trelkin::testing::WriteXmSampleData;
using trelkin::testing::XmHeader;
using trelkin::testing::XmInstrument;

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "trelkin-make-demo: %s\n", message.c_str());
  std::exit(2);
}

// ---------------------------------------------------------------------------------------
// Instruments

constexpr double kPi = 3.14159265358979323846;

// XM plays note C-4 of a sample with relative note 0 at 8363 Hz. A looped single cycle of
// 32 frames therefore sounds at C-4 (8363 / 32 = 261.3 Hz, two cents flat of concert
// pitch, which all our instruments share). Longer cycles give the waveform more detail;
// each doubling of the cycle is compensated by one octave of relative note.
constexpr int kCycle = 128;            // frames per cycle of the single-cycle instruments
constexpr int kCycleRelativeNote = 24;  // 128 = 32 * 2^2: two octaves
// The drums are one-shots recorded at 4 * 8363 Hz, so that C-4 with relative note +24
// plays them at their own rate.
constexpr double kDrumRate = 4 * 8363.0;
constexpr int kDrumRelativeNote = 24;

using Envelope = trelkin::testing::XmEnvelope;

struct Instrument {
  std::string name;
  unsigned volume = 64;   // default note volume, 0..64
  unsigned pan = 128;     // 0 left .. 255 right
  int relativeNote = 0;   // semitones
  bool looped = false;    // loops the whole sample; otherwise a one-shot
  Envelope envelope;      // no points: the note plays at its volume until cut
  unsigned fadeout = 0;   // volume lost per tick after key-off, out of 32768
  std::vector<std::int16_t> pcm;
};

Instrument MakeInstrument(const char* name, unsigned volume, unsigned pan, int relativeNote, bool looped) {
  Instrument made;
  made.name = name;
  made.volume = volume;
  made.pan = pan;
  made.relativeNote = relativeNote;
  made.looped = looped;
  return made;
}

// Scales a waveform to 16 bits with a little headroom; the mix levels come from the
// instruments' volumes, not from their samples.
std::vector<std::int16_t> ToPcm(const std::vector<double>& wave) {
  double peak = 0;
  for (double v : wave) peak = std::max(peak, std::fabs(v));
  if (peak == 0) peak = 1;
  std::vector<std::int16_t> pcm;
  pcm.reserve(wave.size());
  for (double v : wave) pcm.push_back(static_cast<std::int16_t>(std::lround(v / peak * 30000.0)));
  return pcm;
}

// `length` frames holding `cycles` whole periods of a tone whose harmonic k has amplitude
// amplitude(k). Summing sines up to a fixed harmonic keeps the tone band-limited, so a
// bright wave doesn't alias when the player transposes it up.
template <typename Amplitude>
std::vector<double> HarmonicLoop(int length, int cycles, int harmonics, Amplitude amplitude) {
  std::vector<double> wave(length, 0.0);
  for (int k = 1; k <= harmonics; ++k) {
    const double a = amplitude(k);
    for (int n = 0; n < length; ++n) wave[n] += a * std::sin(2 * kPi * k * cycles * n / length);
  }
  return wave;
}

// Fixed-seed xorshift32: the drums' noise is the same on every run and every platform.
class Noise {
 public:
  double Next() {  // uniform in [-1, 1)
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return (state_ >> 8) / 8388608.0 - 1.0;
  }

 private:
  std::uint32_t state_ = 0x7E1C1A55u;
};

// Removes the rumble below `cutoff` Hz (one-pole high-pass).
void HighPass(std::vector<double>& wave, double cutoff, double rate) {
  const double rc = 1.0 / (2 * kPi * cutoff);
  const double a = rc / (rc + 1.0 / rate);
  double previousIn = 0, previousOut = 0;
  for (double& v : wave) {
    const double out = a * (previousOut + v - previousIn);
    previousIn = v;
    previousOut = out;
    v = out;
  }
}

// A one-shot must start and end at zero, or it clicks. (A jump at the start would also
// leave a DC offset behind in DUMB, whose click remover turns it into a decaying step.)
void FadeEnds(std::vector<double>& wave, double inSeconds, double outSeconds, double rate) {
  const std::size_t in = std::min(wave.size(), static_cast<std::size_t>(inSeconds * rate));
  const std::size_t out = std::min(wave.size(), static_cast<std::size_t>(outSeconds * rate));
  for (std::size_t i = 0; i < in; ++i) wave[i] *= static_cast<double>(i) / in;
  for (std::size_t i = 0; i < out; ++i) wave[wave.size() - 1 - i] *= static_cast<double>(i) / out;
}

// Sawtooth with its upper harmonics rolled off (a gentle two-pole low-pass around the
// 6th harmonic) and the fundamental reinforced, so it is round but still growls.
Instrument MakeBass() {
  Instrument bass = MakeInstrument("saw bass", 30, 128, kCycleRelativeNote, true);
  const auto wave = HarmonicLoop(kCycle, 1, 40, [](int k) {
    const double lowpass = 1.0 / (1.0 + (k / 6.0) * (k / 6.0));
    return (k == 1 ? 1.4 : 1.0) / k * lowpass;
  });
  bass.pcm = ToPcm(wave);
  // A plucked attack that settles to a steady body while the key is held.
  bass.envelope = {{{0, 64}, {4, 52}, {24, 40}}, 2};
  bass.fadeout = 0x0A00;  // a quarter of a second
  return bass;
}

// A sine driven softly into saturation: mostly fundamental, with a little third and fifth
// harmonic to make it sing. The melody adds vibrato with effect 4xy on its long notes.
Instrument MakeLead() {
  Instrument lead = MakeInstrument("soft lead", 28, 112, kCycleRelativeNote, true);
  std::vector<double> wave(kCycle);
  for (int n = 0; n < kCycle; ++n) wave[n] = std::tanh(1.8 * std::sin(2 * kPi * n / kCycle));
  lead.pcm = ToPcm(wave);
  lead.envelope = {{{0, 24}, {3, 64}, {12, 50}}, 2};
  lead.fadeout = 0x0800;  // a third of a second
  return lead;
}

// The lead's delayed copy: same voice, quieter and on the other side.
Instrument MakeEcho() {
  Instrument echo = MakeLead();
  echo.name = "lead echo";
  echo.volume = 12;
  echo.pan = 184;
  return echo;
}

// Three band-limited, low-passed sawtooths, one in tune and two detuned by about 13.5
// cents either way (127, 128 and 129 cycles in one loop of 128 periods), beating
// against each other for a slow chorus.
Instrument MakePad() {
  constexpr int kPadPeriod = 64;  // 32 * 2: one octave of relative note
  constexpr int kPeriods = 128;
  Instrument pad = MakeInstrument("string pad", 14, 128, 12, true);
  std::vector<double> wave(kPadPeriod * kPeriods, 0.0);
  for (int cycles : {kPeriods - 1, kPeriods, kPeriods + 1}) {
    const auto voice = HarmonicLoop(kPadPeriod * kPeriods, cycles, 24, [](int k) {
      return 1.0 / k / (1.0 + (k / 4.0) * (k / 4.0));
    });
    for (std::size_t n = 0; n < wave.size(); ++n) wave[n] += voice[n];
  }
  pad.pcm = ToPcm(wave);
  // Swells in over half a second and lets go slowly.
  pad.envelope = {{{0, 12}, {24, 64}, {60, 54}}, 2};
  pad.fadeout = 0x0300;  // nearly a second
  return pad;
}

// A few bell-like partials on a single cycle, with a quick decay: the arpeggio's pluck.
Instrument MakeBell() {
  Instrument bell = MakeInstrument("bell pluck", 16, 80, kCycleRelativeNote, true);
  const double partials[] = {1.0, 0.45, 0.2, 0.3, 0.08, 0.05};
  const auto wave = HarmonicLoop(kCycle, 1, 6, [&](int k) { return partials[k - 1]; });
  bell.pcm = ToPcm(wave);
  bell.envelope = {{{0, 64}, {3, 44}, {12, 22}, {36, 8}, {64, 0}}, -1};
  return bell;
}

// A sine whose pitch drops from about 155 Hz to 45 Hz, a touch of saturation for punch,
// and a few milliseconds of noise for the beater's click.
Instrument MakeKick() {
  Instrument kick = MakeInstrument("kick", 40, 128, kDrumRelativeNote, false);
  Noise noise;
  const int frames = static_cast<int>(0.32 * kDrumRate);
  std::vector<double> wave(frames);
  double phase = 0;
  for (int n = 0; n < frames; ++n) {
    const double t = n / kDrumRate;
    const double frequency = 45.0 + 110.0 * std::exp(-t / 0.035);
    phase += 2 * kPi * frequency / kDrumRate;
    const double body = std::tanh(1.6 * std::sin(phase)) * std::exp(-t / 0.16);
    const double click = 0.3 * noise.Next() * std::exp(-t / 0.0015);
    wave[n] = body + click;
  }
  // The decaying sine spends longer above zero than below; this recentres it.
  HighPass(wave, 20.0, kDrumRate);
  FadeEnds(wave, 0.0005, 0.01, kDrumRate);
  kick.pcm = ToPcm(wave);
  return kick;
}

// A short tone (the drum's shell) under a longer burst of noise (the wires), with the
// noise's low end taken out so it cracks rather than thuds.
Instrument MakeSnare() {
  Instrument snare = MakeInstrument("snare", 34, 120, kDrumRelativeNote, false);
  Noise noise;
  const int frames = static_cast<int>(0.24 * kDrumRate);
  std::vector<double> wires(frames);
  for (double& v : wires) v = noise.Next();
  HighPass(wires, 1200.0, kDrumRate);
  std::vector<double> wave(frames);
  double phase = 0;
  for (int n = 0; n < frames; ++n) {
    const double t = n / kDrumRate;
    phase += 2 * kPi * (180.0 + 60.0 * std::exp(-t / 0.02)) / kDrumRate;
    wave[n] = 0.7 * std::sin(phase) * std::exp(-t / 0.05) + 1.1 * wires[n] * std::exp(-t / 0.07);
  }
  FadeEnds(wave, 0.0005, 0.01, kDrumRate);
  snare.pcm = ToPcm(wave);
  return snare;
}

// Noise with everything below 7 kHz removed, gone in a few tens of milliseconds.
Instrument MakeHat() {
  Instrument hat = MakeInstrument("hat", 30, 160, kDrumRelativeNote, false);
  Noise noise;
  const int frames = static_cast<int>(0.08 * kDrumRate);
  std::vector<double> wave(frames);
  for (double& v : wave) v = noise.Next();
  HighPass(wave, 7000.0, kDrumRate);
  HighPass(wave, 7000.0, kDrumRate);
  for (int n = 0; n < frames; ++n) wave[n] *= std::exp(-(n / kDrumRate) / 0.018);
  FadeEnds(wave, 0.0005, 0.005, kDrumRate);
  hat.pcm = ToPcm(wave);
  return hat;
}

// ---------------------------------------------------------------------------------------
// The song

// Instrument numbers, as the patterns refer to them (the format counts from 1).
enum InstrumentNumber { kBass = 1, kLead, kEcho, kPad, kBell, kKick, kSnare, kHat };

// A channel for each line of the arrangement; the pad's three voices get one each.
enum Channel { kKickChannel, kSnareChannel, kHatChannel, kBassChannel, kLeadChannel,
               kEchoChannel, kPadChannel, kArpChannel = kPadChannel + 3, kChannels };

constexpr int kSpeed = 6;    // ticks per row
constexpr int kTempo = 120;  // BPM: at speed 6, four rows to a beat of 120 per minute
constexpr int kRowsPerBar = 16;
constexpr int kEchoDelay = 3;         // rows: a dotted eighth behind the lead
constexpr int kVibratoAfter = 2;      // rows into a long note before it starts to waver
constexpr int kVibratoMinLength = 6;  // rows: shorter notes stay plain
constexpr unsigned kVibrato = 0x62;   // effect 4xy: about 4.5 Hz, a quarter semitone wide
constexpr unsigned kPadPans[3] = {0x50, 0x80, 0xB0};  // the voices spread left to right
constexpr unsigned kNoteOff = trelkin::testing::kXmKeyOff;

struct Chord {
  const char* name;
  const char* bass;         // the bass's root
  const char* voicing[3];   // the pad's notes, voice-led so that few of them move
};

const Chord kChords[] = {
    {"Am", "A1", {"A3", "C4", "E4"}},
    {"F", "F1", {"A3", "C4", "F4"}},
    {"C", "C2", {"G3", "C4", "E4"}},
    {"G", "G1", {"G3", "B3", "D4"}},
    {"Dm", "D2", {"A3", "D4", "F4"}},
    {"E", "E2", {"G#3", "B3", "E4"}},
};

// One bar, a character per row (a sixteenth note): X accent, x hit, o ghost, . nothing.
struct Groove {
  const char* name;
  const char* kick;
  const char* snare;
  const char* hat;
};

const Groove kGrooves[] = {
    {"hats", "................", "................", "..o...o...o...o."},
    {"pulse", "x.......x.......", "................", "..o...x...o...x."},
    {"beat", "X.....x.x.......", "....X.......X...", "x.o.x.o.x.o.x.oo"},
    {"beat2", "X.....x...x.....", "....X.......X..o", "x.o.x.o.x.o.x.o."},
    {"fill", "X.....x.x.......", "....X.....o.XoXX", "x.o.x.o.x.o....."},
    {"end", "X...............", "................", "................"},
};

// A bar of a line that follows the chords, a character per row. Bass: 1 root, 5 fifth,
// 8 octave, . hold, - let go. Arpeggio: 0 1 2 the pad's voices an octave up, 3 the lowest
// voice two octaves up, . let ring.
struct Figure {
  const char* name;
  const char* steps;
};

const Figure kBassFigures[] = {
    {"rest", "................"},
    {"whole", "1..............."},
    {"drive", "1..1..8.1..1..5."},
    {"walk", "1...1.8.1...5.8."},
    {"end", "1.......-......."},
};

const Figure kArpFigures[] = {
    {"rest", "................"},
    {"up", "0.1.2.3.0.1.2.3."},
    {"down", "3.2.1.0.3.2.1.0."},
};

// A section becomes one pattern. Chords: a name, or - for silence, lasting a bar unless
// /rows says otherwise. Drums, bass and arpeggio: one name per bar. Lead: note/rows, with
// - for a rest.
struct Section {
  const char* name;
  const char* chords;
  const char* drums;
  const char* bass;
  const char* arp;
  const char* lead;
};

const Section kSections[] = {
    {"intro", "Am F C G", "hats hats pulse pulse", "rest rest whole whole", "up up up up", "-/64"},
    {"theme", "Am F C G", "beat beat beat beat2", "drive drive drive drive", "rest rest rest rest",
     "E5/6 D5/2 C5/4 A4/4   F5/6 E5/2 C5/4 A4/4   G5/6 F5/2 E5/4 C5/4   D5/6 E5/2 D5/4 B4/4"},
    {"bridge", "Dm G C E", "beat beat beat fill", "walk walk walk walk", "up up up down",
     "F5/8 E5/4 D5/4   G5/8 F5/4 D5/4   E5/6 D5/2 C5/4 E5/4   E5/4 D5/4 B4/4 G#4/4"},
    {"theme again", "Am F C G", "beat beat2 beat fill", "drive drive drive drive", "up up up up",
     "E5/6 D5/2 C5/2 D5/2 A4/4   F5/6 E5/2 C5/2 D5/2 A4/4   G5/6 A5/2 G5/4 E5/4   D5/8 B4/4 D5/4"},
    {"ending", "F G Am/8 -/8", "beat beat end", "drive whole end", "up down rest",
     "C5/6 B4/2 A4/8   B4/6 C5/2 D5/8   A4/8 -/8"},
};

// ---------------------------------------------------------------------------------------
// Arranging: from the tables to a grid of cells, one row per tracker row of the song.

using Cell = trelkin::testing::XmCell;

using Row = std::array<Cell, kChannels>;

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> out;
  std::string word;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) out.push_back(word);
      word.clear();
      if (*p == '\0') return out;
    } else {
      word += *p;
    }
  }
}

// "C#5" -> the format's note number (C-0 is 1, so C-4 is 49).
unsigned NoteNumber(const std::string& name) {
  static const int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') Die("bad note " + name);
  int semitone = kSemitones[name[0] - 'A'];
  std::size_t i = 1;
  if (name[i] == '#') ++semitone, ++i;
  if (i + 1 != name.size() || name[i] < '0' || name[i] > '7') Die("bad note " + name);
  const int note = (name[i] - '0') * 12 + semitone + 1;
  if (note < 1 || note > 96) Die("note out of range " + name);
  return static_cast<unsigned>(note);
}

// "E5/6" -> ("E5", 6); "Am" -> ("Am", fallback).
std::pair<std::string, int> SplitLength(const std::string& token, int fallback) {
  const std::size_t slash = token.find('/');
  if (slash == std::string::npos) return {token, fallback};
  const int rows = std::atoi(token.c_str() + slash + 1);
  if (rows <= 0) Die("bad length in " + token);
  return {token.substr(0, slash), rows};
}

template <typename Table>
const auto& Lookup(const Table& table, const std::string& name) {
  for (const auto& entry : table)
    if (name == entry.name) return entry;
  Die("unknown name " + name);
}

// A drum hit's volume: the drum's own level, less for plain hits and ghost notes.
unsigned VolumeOf(char step, unsigned full) {
  switch (step) {
    case 'X': return full;
    case 'x': return full * 3 / 4;
    case 'o': return full * 2 / 5;
    default: Die(std::string("bad drum step ") + step);
  }
}

class Arranger {
 public:
  // The instruments, in number order: the drums' hits are scaled to their levels.
  explicit Arranger(const std::vector<Instrument>& instruments) : instruments_(instruments) {}

  std::vector<Row> rows;
  std::vector<int> sectionRows;  // each section's length: its pattern's row count

  void Add(const Section& section) {
    const int start = static_cast<int>(rows.size());
    // The chords set the section's length and, row by row, the harmony that the bass,
    // the pad and the arpeggio follow.
    std::vector<const Chord*> harmony;
    for (const std::string& token : Words(section.chords)) {
      const auto [name, length] = SplitLength(token, kRowsPerBar);
      const Chord* chord = name == "-" ? nullptr : &Lookup(kChords, name);
      harmony.insert(harmony.end(), length, chord);
    }
    const int length = static_cast<int>(harmony.size());
    if (length % kRowsPerBar != 0) Die(std::string(section.name) + ": not whole bars");
    rows.resize(start + length);
    sectionRows.push_back(length);

    const auto drums = Words(section.drums), bass = Words(section.bass), arp = Words(section.arp);
    const std::size_t bars = length / kRowsPerBar;
    if (drums.size() != bars || bass.size() != bars || arp.size() != bars)
      Die(std::string(section.name) + ": drums, bass and arpeggio need one entry per bar");
    for (std::size_t bar = 0; bar < bars; ++bar) {
      const int first = start + static_cast<int>(bar) * kRowsPerBar;
      AddDrums(Lookup(kGrooves, drums[bar]), first);
      AddBass(Lookup(kBassFigures, bass[bar]).steps, first, harmony, start);
      AddArp(Lookup(kArpFigures, arp[bar]).steps, first, harmony, start);
    }
    AddPad(harmony, start);
    AddLead(section, start, length);
  }

  // The lead's echo: its every cell again, a few rows later, on the echo instrument.
  void AddEcho() {
    for (int row = static_cast<int>(rows.size()) - 1 - kEchoDelay; row >= 0; --row) {
      Cell echo = rows[row][kLeadChannel];
      if (echo.instrument) echo.instrument = kEcho;
      rows[row + kEchoDelay][kEchoChannel] = echo;
    }
  }

 private:
  const std::vector<Instrument>& instruments_;
  std::array<unsigned, 3> padNotes_{};  // what each pad voice is holding, 0 for nothing

  void AddDrums(const Groove& groove, int first) {
    const struct {
      const char* steps;
      int channel;
      unsigned instrument;
    } lines[] = {{groove.kick, kKickChannel, kKick}, {groove.snare, kSnareChannel, kSnare},
                 {groove.hat, kHatChannel, kHat}};
    for (const auto& line : lines) {
      const char* steps = line.steps;
      if (std::strlen(steps) != kRowsPerBar) Die(std::string(groove.name) + ": not a bar");
      for (int i = 0; i < kRowsPerBar; ++i) {
        if (steps[i] == '.') continue;
        Cell& cell = rows[first + i][line.channel];
        cell.note = NoteNumber("C4");
        cell.instrument = line.instrument;
        cell.volume = 0x10 + VolumeOf(steps[i], instruments_[line.instrument - 1].volume);
      }
    }
  }

  void AddBass(const char* steps, int first, const std::vector<const Chord*>& harmony, int start) {
    if (std::strlen(steps) != kRowsPerBar) Die(std::string(steps) + ": not a bar");
    for (int i = 0; i < kRowsPerBar; ++i) {
      const char step = steps[i];
      if (step == '.') continue;
      Cell& cell = rows[first + i][kBassChannel];
      const Chord* chord = harmony[first + i - start];
      if (step == '-' || chord == nullptr) {
        cell.note = kNoteOff;
        continue;
      }
      const unsigned root = NoteNumber(chord->bass);
      const unsigned interval = step == '1' ? 0 : step == '5' ? 7 : step == '8' ? 12 : 99;
      if (interval == 99) Die(std::string("bad bass step ") + step);
      cell.note = root + interval;
      cell.instrument = kBass;
    }
  }

  void AddArp(const char* steps, int first, const std::vector<const Chord*>& harmony, int start) {
    if (std::strlen(steps) != kRowsPerBar) Die(std::string(steps) + ": not a bar");
    for (int i = 0; i < kRowsPerBar; ++i) {
      const char step = steps[i];
      const Chord* chord = harmony[first + i - start];
      if (step == '.' || chord == nullptr) continue;
      if (step < '0' || step > '3') Die(std::string("bad arpeggio step ") + step);
      const int voice = step == '3' ? 0 : step - '0';
      Cell& cell = rows[first + i][kArpChannel];
      cell.note = NoteNumber(chord->voicing[voice]) + (step == '3' ? 24 : 12);
      cell.instrument = kBell;
    }
  }

  // A voice is struck only when its note changes, so the chord sustains through the
  // changes instead of swelling in again every bar.
  void AddPad(const std::vector<const Chord*>& harmony, int start) {
    for (std::size_t i = 0; i < harmony.size(); ++i) {
      if (i > 0 && harmony[i] == harmony[i - 1]) continue;
      for (int voice = 0; voice < 3; ++voice) {
        Cell& cell = rows[start + i][kPadChannel + voice];
        const unsigned note = harmony[i] ? NoteNumber(harmony[i]->voicing[voice]) : 0;
        if (note == padNotes_[voice]) continue;
        padNotes_[voice] = note;
        if (note == 0) {
          cell.note = kNoteOff;
          continue;
        }
        cell.note = note;
        cell.instrument = kPad;
        cell.effect = 0x8;  // set panning: every voice plays the same instrument
        cell.param = kPadPans[voice];
      }
    }
  }

  void AddLead(const Section& section, int start, int length) {
    int row = start;
    for (const std::string& token : Words(section.lead)) {
      const auto [name, rowsLong] = SplitLength(token, 0);
      if (rowsLong == 0) Die(token + ": no length");
      if (row + rowsLong > start + length) Die(std::string(section.name) + ": melody too long");
      Cell& cell = rows[row][kLeadChannel];
      if (name == "-") {
        cell.note = kNoteOff;
      } else {
        cell.note = NoteNumber(name);
        cell.instrument = kLead;
        if (rowsLong >= kVibratoMinLength)
          for (int r = row + kVibratoAfter; r < row + rowsLong; ++r) {
            rows[r][kLeadChannel].effect = 0x4;
            rows[r][kLeadChannel].param = kVibrato;
          }
      }
      row += rowsLong;
    }
    if (row != start + length) Die(std::string(section.name) + ": melody doesn't fill the section");
  }
};

// ---------------------------------------------------------------------------------------
// The FastTracker II module

void WritePattern(ByteWriter& out, const std::vector<Row>& rows, int first, int count) {
  ByteWriter packed;
  for (int r = first; r < first + count; ++r)
    for (const Cell& cell : rows[r]) PackXmCell(packed, cell);
  WriteXmPattern(out, static_cast<unsigned>(count), packed);
}

// Without auto-vibrato, which the XM writer never sets: the melody asks for vibrato where
// it wants it.
void WriteInstrument(ByteWriter& out, const Instrument& instrument) {
  XmInstrument header;
  header.name = instrument.name;
  header.volumeEnvelope = instrument.envelope;
  header.fadeout = instrument.fadeout;
  header.length = static_cast<std::uint32_t>(instrument.pcm.size() * 2);
  header.loopLength = instrument.looped ? header.length : 0;  // the whole sample
  header.looped = instrument.looped;
  header.sixteenBit = true;
  header.volume = instrument.volume;
  header.pan = instrument.pan;
  header.relativeNote = instrument.relativeNote;
  WriteXmInstrument(out, header);
  WriteXmSampleData(out, instrument.pcm);
}

std::vector<unsigned char> MakeModule() {
  // In the order of InstrumentNumber.
  const std::vector<Instrument> instruments = {MakeBass(), MakeLead(), MakeEcho(), MakePad(),
                                               MakeBell(), MakeKick(), MakeSnare(), MakeHat()};
  Arranger song(instruments);
  for (const Section& section : kSections) song.Add(section);
  song.AddEcho();
  const std::size_t patterns = song.sectionRows.size();

  XmHeader header;
  header.title = "trelkin demo";
  header.tracker = "trelkin-make-demo";
  header.channels = kChannels;
  header.patterns = static_cast<unsigned>(patterns);
  header.instruments = static_cast<unsigned>(instruments.size());
  header.speed = kSpeed;
  header.tempo = kTempo;
  for (std::size_t order = 0; order < patterns; ++order) header.orders.push_back(static_cast<unsigned>(order));
  ByteWriter out;
  WriteXmHeader(out, header);

  int first = 0;
  for (int count : song.sectionRows) {
    WritePattern(out, song.rows, first, count);
    first += count;
  }
  for (const Instrument& instrument : instruments) WriteInstrument(out, instrument);
  return out.Take();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trelkin-make-demo OUTPUT.xm\n");
    return 2;
  }
  const std::vector<unsigned char> module = MakeModule();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(module.data(), 1, module.size(), file) == module.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
