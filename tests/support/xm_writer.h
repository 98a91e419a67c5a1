#pragma once
// FastTracker II modules (.xm, version 1.04) at the level of their bytes, for both
// programs that write them: the tests' module writer (module_writer.cpp) and the demo
// generator (tools/demo/). What goes into a song is theirs; how each part of the file is
// laid out is written once, here. Every multi-byte field is little-endian.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/byte_writer.h"

namespace trelkin::testing {

// The note that releases the one playing (notes count from 1, C-0, to 96, B-7).
constexpr unsigned kXmKeyOff = 97;

// Everything before the first pattern, the 256-byte order table included.
struct XmHeader {
  std::string title;    // cut to 20 bytes, NUL-padded
  std::string tracker;  // the writing program, likewise
  unsigned channels = 0;
  unsigned patterns = 0;
  unsigned instruments = 0;
  unsigned speed = 6;    // initial ticks per row
  unsigned tempo = 125;  // initial BPM
  // The order list: the pattern each order plays. When it runs out, players go back to
  // order 0, the restart position, which DUMB takes as the end of the song.
  std::vector<unsigned> orders;
};
void WriteXmHeader(ByteWriter& out, const XmHeader& header);

// One channel's cell of a row; 0 in a field means none.
struct XmCell {
  unsigned note = 0;        // 1..96, kXmKeyOff, or 0
  unsigned instrument = 0;  // counted from 1
  unsigned volume = 0;      // the volume column's byte: 0x10 + the volume, for a volume
  unsigned effect = 0;
  unsigned param = 0;
};
// Appends the cell packed: a flag byte (bit 7 set) naming the fields that follow, then
// those. An effect comes with its parameter, even one of 00 (B00 jumps to order 0).
void PackXmCell(ByteWriter& out, const XmCell& cell);

// A pattern of rows rows: its 9-byte header, then data, the rows' cells one channel after
// another (PackXmCell's, or bytes of the caller's own).
void WriteXmPattern(ByteWriter& out, unsigned rows, const ByteWriter& data);

struct XmEnvelope {
  std::vector<std::pair<unsigned, unsigned>> points;  // (tick, volume 0..64), at most 12
  int sustain = -1;                                   // the point held until key-off, or none
};

// An instrument of one sample, which every note plays, without vibrato or a panning
// envelope; the name is the instrument's and the sample's.
struct XmInstrument {
  std::string name;            // cut to 22 bytes
  XmEnvelope volumeEnvelope;   // no points: off, and the note plays at its volume until cut
  unsigned fadeout = 0;        // volume lost per tick after key-off, out of 32768
  // The sample. Lengths count bytes, so a 16-bit frame counts two.
  std::uint32_t length = 0;
  std::uint32_t loopStart = 0;
  std::uint32_t loopLength = 0;
  bool looped = false;         // a forward loop; otherwise a one-shot
  bool sixteenBit = false;
  unsigned volume = 64;        // 0..64
  unsigned pan = 128;          // 0 left .. 255 right
  int relativeNote = 0;        // semitones; 0 plays C-4 at 8363 Hz
};
// The instrument's header and its sample's, in FastTracker II's layout (263 and 40
// bytes). The sample's data must follow at once (WriteXmSampleData), before the next
// instrument.
void WriteXmInstrument(ByteWriter& out, const XmInstrument& instrument);

// A sample's frames, each stored as its difference from the one before.
void WriteXmSampleData(ByteWriter& out, const std::vector<signed char>& frames);
void WriteXmSampleData(ByteWriter& out, const std::vector<std::int16_t>& frames);

}  // namespace trelkin::testing
