#pragma once
// What the player and the plug-in share: the calling convention, the text unit, the
// records that the player passes in and owns, and the table of entry points that the
// export mapGetDecoder returns. The layouts are the player's; the checks beside each
// record hold them on 32-bit Windows, where the player runs. Header only: the player's
// side (trelkin-host, the bench, the fuzzers) needs nothing else of the plug-in.

#include <cstddef>
#include <cstdint>

// The player calls every slot with the Windows API calling convention, where the callee
// removes its arguments. Elsewhere there is only the platform's own.
#if defined(_WIN32)
#define TRELKIN_CALL __stdcall
#else
#define TRELKIN_CALL
#endif

namespace trelkin {

// The player speaks UTF-16 everywhere. On Windows that is wchar_t; elsewhere wchar_t is
// 32 bits wide, so char16_t stands in.
#if defined(_WIN32)
using Utf16Char = wchar_t;
#define TRELKIN_TEXT(s) L##s
#else
using Utf16Char = char16_t;
#define TRELKIN_TEXT(s) u##s
#endif
static_assert(sizeof(Utf16Char) == 2, "the host's text is UTF-16");

// The stream description the player receives from OpenFile.
struct FileInfo {
  std::int32_t channels;    // 1 or 2
  std::int32_t sampleRate;  // Hz, as stored
  std::int32_t bits;        // 8 or 16
  std::int32_t bitrateKbps;  // the average bit rate, which the player shows; always 1
  std::int32_t durationMs;  // 0 when the length is unknown
};

// The head of the player's output buffer record; the plug-in touches nothing after it.
struct WaveBlock {
  void* data;
  std::uint32_t length;    // capacity in bytes
  std::uint32_t recorded;  // bytes of PCM produced
};

inline constexpr std::size_t kTagTextUnits = 255;

// The player's tag record. Only text 1 (the title) is ever filled; the rest is cleared.
struct TagRecord {
  Utf16Char text[5][kTagTextUnits];
  unsigned char gap[2];  // alignment; never touched
  std::int32_t integer1;
  std::int32_t integer2;
};
static_assert(sizeof(TagRecord) == 2560, "the host's record is 2560 bytes");
static_assert(offsetof(TagRecord, text[1]) == 510 && offsetof(TagRecord, text[4]) == 2040, "texts");
static_assert(offsetof(TagRecord, integer1) == 2552 && offsetof(TagRecord, integer2) == 2556,
              "integers");

// The capability bits, as the player reads them from GetCapabilities.
inline constexpr std::uint32_t kCapDecodesFiles = 1u << 0;
inline constexpr std::uint32_t kCapSeeks = 1u << 3;
inline constexpr std::uint32_t kCapTitleTags = 1u << 4;

// What the slots that succeed or fail return: Init's partners OpenFile and StartDecode,
// GetTag and GetFileTag, IsValidFile, GetFileType and GetName.
inline constexpr int kSlotSucceeded = 1;
inline constexpr int kSlotFailed = 0;

// What Seek returns when nothing is open or DUMB can't start playback there; otherwise
// the position reached, in milliseconds.
inline constexpr int kSeekFailed = -1;

// What Decode returns.
inline constexpr int kDecodePcm = 0;         // the block holds PCM
inline constexpr int kDecodeEnd = 1;         // the stream has ended
inline constexpr int kDecodeNoRenderer = -1;  // nothing is playing (or no block)

// The descriptor's first word: the interface's version.
inline constexpr std::uint32_t kInterfaceVersion = 0x0101;

// The table the player receives from mapGetDecoder: three words, then twenty entry
// points in a fixed order. The player owns every record it passes in.
struct PluginDescriptor {
  std::uint32_t version;        // kInterfaceVersion
  std::uint32_t textUnitBytes;  // sizeof(Utf16Char): 2
  std::uint32_t reserved;       // zero; never written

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
