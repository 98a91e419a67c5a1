#pragma once
// .duh files for the tests. DUMB loads a .duh only when every signal in it is of a type
// registered with dumb_register_sigtype(), and ships no such type of its own, so here is
// a tiny one: a square-wave tone, whose frequency and level the file holds, that starts
// at +level and ends at the DUH's length.
//
// The file is DUMB's own layout: "DUH!" (big-endian), the length in units of 1/65536 s
// and the signal count (little-endian 32-bit), then per signal its big-endian type id
// followed by what that type's loader reads: here the level and the frequency, both
// little-endian 32-bit.

#include <string>
#include <vector>

namespace trelkin::testing {

// The tone's type id, DUMB_ID('T','R','K','T').
constexpr long kTestSignalType = ('T' << 24) | ('R' << 16) | ('K' << 8) | 'T';

// Registers the tone's signal type with DUMB. Safe to call any number of times, also
// after dumb_exit() has forgotten every registered type.
void RegisterTestSignalType();

struct TestTone {
  long frequencyHz = 441;  // 1..32767
  // Half the peak-to-peak swing, in DUMB's sample units (full scale is 0x800000), before
  // the renderer's volume; 0..0x7FFFFF. The default comes out of 16-bit duh_render() at
  // volume 1 as exactly +/-8192.
  long level = 0x200000;
};

// The tone's value at a position in 16.16 fixed-point DUMB units, on every channel, before
// volume: +level in the first half of each cycle, -level in the second.
long TestToneValue(const TestTone& tone, unsigned long long positionFixed);

// A one-signal DUH of the tone, lengthUnits long (1..0x7FFFFFFF); empty if the length or
// the tone is out of range.
std::vector<unsigned char> WriteDuh(long lengthUnits, const TestTone& tone = TestTone());
// Writes WriteDuh's bytes to path; false if they are empty or the file can't be written.
bool WriteDuhFile(const std::string& path, long lengthUnits, const TestTone& tone = TestTone());

}  // namespace trelkin::testing
