#pragma once
// The table the host receives from mapGetDecoder: three words, then twenty entry points
// in a fixed order. The host owns every record it passes in.

#include <cstdint>

#include "callconv.h"
#include "decoder.h"
#include "tags.h"
#include "utf16.h"

namespace trelkin {

struct PluginDescriptor {
  std::uint32_t version;  // 0x0101
  std::uint32_t second;   // 2
  std::uint32_t third;    // zero; never written

  void(TRELKIN_CALL* Init)();
  void(TRELKIN_CALL* Quit)();
  std::uint32_t(TRELKIN_CALL* GetCapabilities)();
  int(TRELKIN_CALL* GetName)(Utf16Char* name);
  int(TRELKIN_CALL* SetEqualizer)(void* equalizer);
  int(TRELKIN_CALL* ShowConfig)(void* owner);
  int(TRELKIN_CALL* GetFileTypeCount)();
  int(TRELKIN_CALL* GetFileType)(int index, Utf16Char* extension, Utf16Char* description);
  int(TRELKIN_CALL* IsValidFile)(const Utf16Char* path);
  int(TRELKIN_CALL* OpenFile)(const Utf16Char* path, FileInfo* info);
  int(TRELKIN_CALL* Seek)(std::int32_t ms);
  int(TRELKIN_CALL* StartDecode)();
  int(TRELKIN_CALL* Decode)(WaveBlock* block);
  void(TRELKIN_CALL* StopDecode)();
  void(TRELKIN_CALL* CloseFile)();
  int(TRELKIN_CALL* GetTag)(TagRecord* tag);
  int(TRELKIN_CALL* GetFileTag)(const Utf16Char* path, TagRecord* tag);
  int(TRELKIN_CALL* OpenStream)(void* stream, void* info, void* reserved);
  int(TRELKIN_CALL* DecodeStream)(void* stream, void* block, void* info, void* reserved);
  void(TRELKIN_CALL* CloseStream)();
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PluginDescriptor) == 92, "the host's 32-bit layout");
static_assert(offsetof(PluginDescriptor, Init) == 12 && offsetof(PluginDescriptor, Quit) == 16 &&
                  offsetof(PluginDescriptor, GetCapabilities) == 20 &&
                  offsetof(PluginDescriptor, GetName) == 24 &&
                  offsetof(PluginDescriptor, SetEqualizer) == 28 &&
                  offsetof(PluginDescriptor, ShowConfig) == 32 &&
                  offsetof(PluginDescriptor, GetFileTypeCount) == 36 &&
                  offsetof(PluginDescriptor, GetFileType) == 40 &&
                  offsetof(PluginDescriptor, IsValidFile) == 44 &&
                  offsetof(PluginDescriptor, OpenFile) == 48 && offsetof(PluginDescriptor, Seek) == 52 &&
                  offsetof(PluginDescriptor, StartDecode) == 56 &&
                  offsetof(PluginDescriptor, Decode) == 60 &&
                  offsetof(PluginDescriptor, StopDecode) == 64 &&
                  offsetof(PluginDescriptor, CloseFile) == 68 &&
                  offsetof(PluginDescriptor, GetTag) == 72 &&
                  offsetof(PluginDescriptor, GetFileTag) == 76 &&
                  offsetof(PluginDescriptor, OpenStream) == 80 &&
                  offsetof(PluginDescriptor, DecodeStream) == 84 &&
                  offsetof(PluginDescriptor, CloseStream) == 88,
              "each slot at the host's offset");
static_assert(sizeof(FileInfo) == 20, "five 32-bit integers");
static_assert(offsetof(WaveBlock, data) == 0 && offsetof(WaveBlock, length) == 4 &&
                  offsetof(WaveBlock, recorded) == 8,
              "the first three fields of the host's buffer header");
#endif

// The export's type: no arguments, the descriptor's address.
using GetDecoderFunction = PluginDescriptor*(TRELKIN_CALL*)();
inline constexpr const char* kGetDecoderName = "mapGetDecoder";

}  // namespace trelkin
