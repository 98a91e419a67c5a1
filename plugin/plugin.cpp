// The entry points the host reaches through the descriptor. Each is file-local; the
// only way in is the table that mapGetDecoder (export.cpp) returns, filled at the end of this file.

#include <cstring>

#include "decoder.h"
#include "descriptor.h"
#include "entry_lock.h"
#include "host_interface.h"
#include "file_types.h"
#include "module_handle.h"
#include "options_dialog.h"
#include "tags.h"

namespace trelkin {
namespace {

constexpr std::uint32_t kCapabilities = kCapDecodesFiles | kCapSeeks | kCapTitleTags;
constexpr const Utf16Char kName[] = TRELKIN_TEXT("DUMB Module Decoder");

void Copy(Utf16Char* to, const Utf16Char* from) {
  std::memcpy(to, from, (Utf16Length(from) + 1) * sizeof(Utf16Char));
}

// The player is C: an exception that left a slot would end it. The code below the slots
// allocates without exceptions, so none is expected; should one come all the same, the
// slot gives its failure result, and a slot that works on the decoder closes it (Locked),
// with nothing held.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
  }
  return failure;
}

// Every slot that touches the decoder holds the lock; title reads don't (SlotGetFileTag
// says why), nor does the options dialog, since its modal loop can run the player's own
// calls on the same thread, and it works on its own copy of the settings.
template <typename Result, typename Body>
Result Locked(Result failure, Body body) noexcept {
  Result result = failure;
  const bool returned = Guarded(false, [&] {
    const EntryLock lock;
    result = body();
    return true;
  });
  if (!returned) {
    Guarded(0, [] {
      const EntryLock lock;
      CloseFile();
      return 0;
    });
  }
  return result;
}

template <typename Body>
void Locked(Body body) noexcept {
  Locked(0, [&] {
    body();
    return 0;
  });
}

void TRELKIN_CALL SlotInit() { Locked(Init); }

void TRELKIN_CALL SlotQuit() { Locked(Quit); }

std::uint32_t TRELKIN_CALL SlotGetCapabilities() { return kCapabilities; }

int TRELKIN_CALL SlotGetName(Utf16Char* name) {
  if (name) Copy(name, kName);
  return kSlotSucceeded;
}

int TRELKIN_CALL SlotSetEqualizer(void*) { return 0; }

int TRELKIN_CALL SlotShowConfig(void* owner) {
  return Guarded(0, [&] { return OptionsDialog(ModuleHandle(), owner); });
}

int TRELKIN_CALL SlotGetFileTypeCount() { return static_cast<int>(kFileTypeCount); }

int TRELKIN_CALL SlotGetFileType(int index, Utf16Char* extension, Utf16Char* description) {
  if (index < 0 || index >= static_cast<int>(kFileTypeCount) || !extension || !description) return kSlotFailed;
  Copy(extension, kFileTypeTable[index].extension);
  Copy(description, kFileTypeTable[index].description);
  return kSlotSucceeded;
}

int TRELKIN_CALL SlotIsValidFile(const Utf16Char* path) { return HasModuleExtension(path); }

int TRELKIN_CALL SlotOpenFile(const Utf16Char* path, FileInfo* info) {
  return Locked(kSlotFailed, [&] { return OpenFile(path, info); });
}

int TRELKIN_CALL SlotSeek(std::int32_t ms) {
  return Locked(kSeekFailed, [&] { return Seek(ms); });
}

int TRELKIN_CALL SlotStartDecode() {
  return Locked(kSlotFailed, StartDecode);
}

int TRELKIN_CALL SlotDecode(WaveBlock* block) {
  return Locked(kDecodeNoRenderer, [&] { return Decode(block); });
}

void TRELKIN_CALL SlotStopDecode() {
  Locked(StopDecode);
}

void TRELKIN_CALL SlotCloseFile() {
  Locked(CloseFile);
}

int TRELKIN_CALL SlotGetTag(TagRecord* tag) {
  return Locked(kSlotFailed, [&] { return GetTag(tag); });
}

// Title reads take no lock. The player reads a playlist's titles one after another on its
// interface thread while its player thread decodes, and neither std::mutex nor a
// CRITICAL_SECTION hands the lock to the thread that waits for it: one Decode waited
// behind some 2,000 title reads, and the sound ran dry. A title read shares nothing with
// the open module: it loads a module of its own through a file of its own, the quick
// readers read none of DUMB's process-wide controls that OpenFile sets, and since patch
// 0025 none keeps state between calls. It only asks whether Init has run, and the host
// calls Init before and Quit after every other slot. Its failure is its own, too: unlike
// the locked slots, it leaves the open module playing.
int TRELKIN_CALL SlotGetFileTag(const Utf16Char* path, TagRecord* tag) {
  return Guarded(kSlotFailed, [&] { return GetFileTag(path, tag); });
}


// Streaming input isn't supported.
int TRELKIN_CALL SlotOpenStream(void*, void*, void*) { return 0; }
int TRELKIN_CALL SlotDecodeStream(void*, void*, void*, void*) { return -1; }
void TRELKIN_CALL SlotCloseStream() {}

PluginDescriptor descriptor;

}  // namespace

// Refilled with the same values on every call; the third word is the host's.
PluginDescriptor* FilledDescriptor() {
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

}  // namespace trelkin
