// The entry points the host reaches through the descriptor. Each is file-local; the
// only way in is the table that mapGetDecoder returns, filled at the end of this file.

#include <cstring>

#include "decoder.h"
#include "host_interface.h"
#include "file_types.h"
#include "module_handle.h"
#include "options_dialog.h"
#include "tags.h"

#if defined(_WIN32)
#define TRELKIN_EXPORT extern "C"  // exported, undecorated, by the .def file
#else
#define TRELKIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace trelkin {
namespace {

constexpr std::uint32_t kCapabilities = kCapDecodesFiles | kCapSeeks | kCapTitleTags;
constexpr const Utf16Char kName[] = TRELKIN_TEXT("DUMB Module Decoder");

void Copy(Utf16Char* to, const Utf16Char* from) {
  std::memcpy(to, from, (Utf16Length(from) + 1) * sizeof(Utf16Char));
}

void TRELKIN_CALL SlotInit() { Init(); }
void TRELKIN_CALL SlotQuit() { Quit(); }
std::uint32_t TRELKIN_CALL SlotGetCapabilities() { return kCapabilities; }

int TRELKIN_CALL SlotGetName(Utf16Char* name) {
  if (name) Copy(name, kName);
  return 1;
}

int TRELKIN_CALL SlotSetEqualizer(void*) { return 0; }

int TRELKIN_CALL SlotShowConfig(void* owner) { return OptionsDialog(ModuleHandle(), owner); }

int TRELKIN_CALL SlotGetFileTypeCount() { return static_cast<int>(kFileTypeCount); }

int TRELKIN_CALL SlotGetFileType(int index, Utf16Char* extension, Utf16Char* description) {
  if (index < 0 || index >= static_cast<int>(kFileTypeCount) || !extension || !description) return 0;
  Copy(extension, kFileTypeTable[index].extension);
  Copy(description, kFileTypeTable[index].description);
  return 1;
}

int TRELKIN_CALL SlotIsValidFile(const Utf16Char* path) { return HasModuleExtension(path); }
int TRELKIN_CALL SlotOpenFile(const Utf16Char* path, FileInfo* info) { return OpenFile(path, info); }
int TRELKIN_CALL SlotSeek(std::int32_t ms) { return Seek(ms); }
int TRELKIN_CALL SlotStartDecode() { return StartDecode(); }
int TRELKIN_CALL SlotDecode(WaveBlock* block) { return Decode(block); }
void TRELKIN_CALL SlotStopDecode() { StopDecode(); }
void TRELKIN_CALL SlotCloseFile() { CloseFile(); }
int TRELKIN_CALL SlotGetTag(TagRecord* tag) { return GetTag(tag); }
int TRELKIN_CALL SlotGetFileTag(const Utf16Char* path, TagRecord* tag) { return GetFileTag(path, tag); }

// Streaming input isn't supported.
int TRELKIN_CALL SlotOpenStream(void*, void*, void*) { return 0; }
int TRELKIN_CALL SlotDecodeStream(void*, void*, void*, void*) { return -1; }
void TRELKIN_CALL SlotCloseStream() {}

PluginDescriptor descriptor;

}  // namespace
}  // namespace trelkin

// Refilled with the same values on every call; the third word is the host's.
TRELKIN_EXPORT trelkin::PluginDescriptor* TRELKIN_CALL mapGetDecoder() {
  using namespace trelkin;
  PluginDescriptor& d = descriptor;
  d.version = kInterfaceVersion;
  d.textUnitBytes = sizeof(Utf16Char);
  d.Init = SlotInit;
  d.Quit = SlotQuit;
  d.GetCapabilities = SlotGetCapabilities;
  d.GetName = SlotGetName;
  d.SetEqualizer = SlotSetEqualizer;
  d.ShowConfig = SlotShowConfig;
  d.GetFileTypeCount = SlotGetFileTypeCount;
  d.GetFileType = SlotGetFileType;
  d.IsValidFile = SlotIsValidFile;
  d.OpenFile = SlotOpenFile;
  d.Seek = SlotSeek;
  d.StartDecode = SlotStartDecode;
  d.Decode = SlotDecode;
  d.StopDecode = SlotStopDecode;
  d.CloseFile = SlotCloseFile;
  d.GetTag = SlotGetTag;
  d.GetFileTag = SlotGetFileTag;
  d.OpenStream = SlotOpenStream;
  d.DecodeStream = SlotDecodeStream;
  d.CloseStream = SlotCloseStream;
  return &d;
}
