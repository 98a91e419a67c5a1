#include "support/xm_writer.h"

#include <cstddef>

namespace trelkin::testing {

void WriteXmHeader(ByteWriter& out, const XmHeader& header) {
  out.Text("Extended Module: ", 17);
  out.Text(header.title, 20);
  out.U8(0x1A);
  out.Text(header.tracker, 20);
  out.Le16(0x0104);  // format version
  out.Le32(0x114);   // header size, counted from this field, order table included
  out.Le16(static_cast<unsigned>(header.orders.size()));  // song length in orders
  out.Le16(0);       // restart position
  out.Le16(header.channels);
  out.Le16(header.patterns);
  out.Le16(header.instruments);
  out.Le16(1);  // linear frequency table
  out.Le16(header.speed);
  out.Le16(header.tempo);
  for (std::size_t i = 0; i < 256; ++i) out.U8(i < header.orders.size() ? header.orders[i] : 0);
}

void PackXmCell(ByteWriter& out, const XmCell& cell) {
  const bool effect = cell.effect != 0 || cell.param != 0;
  out.U8(0x80 | (cell.note ? 0x01 : 0) | (cell.instrument ? 0x02 : 0) | (cell.volume ? 0x04 : 0) |
         (effect ? 0x08 | 0x10 : 0));
  if (cell.note) out.U8(cell.note);
  if (cell.instrument) out.U8(cell.instrument);
  if (cell.volume) out.U8(cell.volume);
  if (effect) {
    out.U8(cell.effect);
    out.U8(cell.param);
  }
}

void WriteXmPattern(ByteWriter& out, unsigned rows, const ByteWriter& data) {
  out.Le32(9);  // pattern header size
  out.U8(0);    // packing type
  out.Le16(rows);
  out.Le16(static_cast<unsigned>(data.Size()));
  out.Append(data);
}

void WriteXmInstrument(ByteWriter& out, const XmInstrument& instrument) {
  out.Le32(263);  // header size, as FastTracker II writes it (the tail is reserved)
  out.Text(instrument.name, 22);
  out.U8(0);      // type
  out.Le16(1);    // samples
  out.Le32(40);   // sample header size
  out.Zeros(96);  // every note plays sample 0
  const XmEnvelope& envelope = instrument.volumeEnvelope;
  for (std::size_t i = 0; i < 12; ++i) {
    out.Le16(i < envelope.points.size() ? envelope.points[i].first : 0);
    out.Le16(i < envelope.points.size() ? envelope.points[i].second : 0);
  }
  out.Zeros(48);  // panning envelope points
  out.U8(static_cast<unsigned>(envelope.points.size()));
  out.U8(0);  // panning envelope points in use
  out.U8(envelope.sustain < 0 ? 0 : static_cast<unsigned>(envelope.sustain));
  out.U8(0);      // volume loop start
  out.U8(0);      // volume loop end
  out.Zeros(3);   // panning sustain and loop
  out.U8(envelope.points.empty() ? 0 : (0x01 | (envelope.sustain >= 0 ? 0x02 : 0)));  // on, sustain
  out.U8(0);      // panning envelope off
  out.Zeros(4);   // no vibrato
  out.Le16(instrument.fadeout);
  out.Zeros(22);  // reserved

  out.Le32(instrument.length);
  out.Le32(instrument.loopStart);
  out.Le32(instrument.loopLength);
  out.U8(instrument.volume);
  out.U8(0);  // finetune
  out.U8((instrument.looped ? 0x01 : 0) | (instrument.sixteenBit ? 0x10 : 0));
  out.U8(instrument.pan);
  out.U8(static_cast<unsigned>(instrument.relativeNote) & 0xFF);
  out.U8(0);  // reserved
  out.Text(instrument.name, 22);
}

void WriteXmSampleData(ByteWriter& out, const std::vector<signed char>& frames) {
  int previous = 0;
  for (const signed char frame : frames) {
    out.U8(static_cast<unsigned>(frame - previous));
    previous = frame;
  }
}

void WriteXmSampleData(ByteWriter& out, const std::vector<std::int16_t>& frames) {
  int previous = 0;
  for (const std::int16_t frame : frames) {
    out.Le16(static_cast<unsigned>(frame - previous));
    previous = frame;
  }
}

}  // namespace trelkin::testing
