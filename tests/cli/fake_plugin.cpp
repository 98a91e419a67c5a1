// A stand-in plug-in for the host's tests: it records every slot the host calls, in
// order, and fails the one slot it is told to, so that the host's handling of each
// failure and its calling order can be seen. The real plug-in can't be made to fail
// that way on purpose.
//
//   FAKE_PLUGIN_LOG   file that each call appends its slot's name to, one per line
//   FAKE_PLUGIN_FAIL  OpenFile (returns 0), StartDecode (0), Seek (-1), Decode (-1), or
//                     EmptySlots (mapGetDecoder hands out a table without Decode); a slot
//                     named with "/ENOMEM" after it fails as an allocation that failed
//                     inside it leaves things, with errno at ENOMEM
//   FAKE_PLUGIN_RATE  the sample rate OpenFile reports (default 44100)
//   FAKE_PLUGIN_FULL_SCALE  how many of the first samples are at full scale, 32767 (default 0)
//
// Its "module" is 4410 frames of 16-bit stereo (0.1 s at 44100 Hz) whose samples count up
// from 0.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_interface.h"

namespace {

using trelkin::FileInfo;
using trelkin::PluginDescriptor;
using trelkin::TagRecord;
using trelkin::Utf16Char;
using trelkin::WaveBlock;

constexpr std::uint32_t kFrames = 4410;

struct FakeState {
  std::uint32_t framesLeft = 0;
  std::uint16_t nextSample = 0;
};

FakeState& State() {
  static FakeState state;
  return state;
}

void Log(const char* slot) {
  const char* path = std::getenv("FAKE_PLUGIN_LOG");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", slot);
    std::fclose(f);
  }
}

bool Failing(const char* slot) {
  const char* fail = std::getenv("FAKE_PLUGIN_FAIL");
  if (!fail) return false;
  const std::size_t n = std::strlen(slot);
  if (std::strncmp(fail, slot, n) != 0) return false;
  if (std::strcmp(fail + n, "/ENOMEM") == 0) {
    errno = ENOMEM;
    return true;
  }
  return fail[n] == 0;
}

void CopyText(Utf16Char* to, const char* from) {
  while ((*to++ = static_cast<Utf16Char>(static_cast<unsigned char>(*from++)))) {
  }
}

void Init() { Log("Init"); }
void Quit() { Log("Quit"); }
std::uint32_t GetCapabilities() {
  Log("GetCapabilities");
  return 7;
}
int GetName(Utf16Char* name) {
  Log("GetName");
  CopyText(name, "Fake Decoder");
  return 1;
}
int SetEqualizer(void*) { return 0; }
int ShowConfig(void*) {
  Log("ShowConfig");
  return 1;
}
int GetFileTypeCount() {
  Log("GetFileTypeCount");
  return 1;
}
int GetFileType(int index, Utf16Char* extension, Utf16Char* description) {
  Log("GetFileType");
  if (index != 0) return 0;
  CopyText(extension, "fake");
  CopyText(description, "Fake Module (*.FAKE)");
  return 1;
}
int IsValidFile(const Utf16Char*) {
  Log("IsValidFile");
  return 1;
}
int OpenFile(const Utf16Char*, FileInfo* info) {
  Log("OpenFile");
  if (Failing("OpenFile")) return 0;
  const char* rate = std::getenv("FAKE_PLUGIN_RATE");
  *info = FileInfo{2, rate ? std::atoi(rate) : 44100, 16, 1, 100};
  return 1;
}
int Seek(std::int32_t ms) {
  Log("Seek");
  if (Failing("Seek")) return -1;
  State().framesLeft = ms >= 100 ? 0 : kFrames - static_cast<std::uint32_t>(ms) * 441 / 10;
  return ms;
}
int StartDecode() {
  Log("StartDecode");
  if (Failing("StartDecode")) return 0;
  State() = FakeState{kFrames, 0};
  return 1;
}
int Decode(WaveBlock* block) {
  Log("Decode");
  if (Failing("Decode")) return -1;
  FakeState& state = State();
  if (state.framesLeft == 0) return 1;
  std::uint32_t frames = block->length / 4;
  if (frames > state.framesLeft) frames = state.framesLeft;
  auto* out = static_cast<unsigned char*>(block->data);
  const char* fullScale = std::getenv("FAKE_PLUGIN_FULL_SCALE");
  const long loud = fullScale ? std::atol(fullScale) : 0;
  for (std::uint32_t i = 0; i < frames * 2; ++i, ++state.nextSample) {
    const std::uint16_t sample = state.nextSample < loud ? 0x7FFF : state.nextSample;
    out[2 * i] = static_cast<unsigned char>(sample & 0xFF);
    out[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
  }
  state.framesLeft -= frames;
  block->recorded = frames * 4;
  return 0;
}
void StopDecode() { Log("StopDecode"); }
void CloseFile() { Log("CloseFile"); }
int GetTag(TagRecord* tag) {
  Log("GetTag");
  CopyText(tag->text[0], "Fake Title");
  return 1;
}
int GetFileTag(const Utf16Char*, TagRecord* tag) {
  Log("GetFileTag");
  CopyText(tag->text[0], "Fake Title");
  return 1;
}
int OpenStream(void*, void*, void*) { return 0; }
int DecodeStream(void*, void*, void*, void*) { return -1; }
void CloseStream() {}

}  // namespace

extern "C" __attribute__((visibility("default"))) PluginDescriptor* mapGetDecoder() {
  static PluginDescriptor table;
  table = PluginDescriptor{0x0101, 2, 0, Init, Quit, GetCapabilities, GetName, SetEqualizer, ShowConfig,
                           GetFileTypeCount, GetFileType, IsValidFile, OpenFile, Seek, StartDecode,
                           Decode, StopDecode, CloseFile, GetTag, GetFileTag, OpenStream, DecodeStream,
                           CloseStream};
  if (Failing("EmptySlots")) table.Decode = nullptr;
  return &table;
}
