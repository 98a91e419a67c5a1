#include "tags.h"

#include <dumb.h>

#include <cstring>

#include "decoder.h"
#include "loader_chain.h"
#include "text.h"

namespace trelkin {
namespace {

// Texts 2 to 5 and both integers are the host's; we only ever clear them.
void ClearRecord(TagRecord& tag) {
  std::memset(tag.text[1], 0, sizeof tag.text - sizeof tag.text[0]);
  tag.integer1 = 0;
  tag.integer2 = 0;
}

// XM and MOD song names are fixed-width fields that many trackers pad with spaces,
// which a playlist would show as they are. A name that is all blanks becomes empty, and
// the player shows the file's name for an empty title.
void TrimTrailingBlanks(Utf16Char* text) {
  std::size_t n = Utf16Length(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  text[n] = 0;
}

int FillFrom(DUH* module, TagRecord& tag) {
  ClearRecord(tag);
  const char* title = duh_get_tag(module, "TITLE");
  if (!title) return kSlotFailed;
  if (!TitleToUtf16(title, tag.text[0], kTagTextUnits)) return kSlotFailed;
  TrimTrailingBlanks(tag.text[0]);
  return kSlotSucceeded;
}

}  // namespace

int GetTag(TagRecord* tag) {
  if (!tag || !Decoder().module) return kSlotFailed;
  return FillFrom(Decoder().module, *tag);
}

int GetFileTag(const Utf16Char* path, TagRecord* tag) {
  // Without Init, DUMB's file access isn't registered and the loaders can't read.
  if (!Decoder().settings || !path || !tag) return kSlotFailed;
  char narrow[kPathBytes];
  if (!PathToNarrow(path, narrow)) return kSlotFailed;
  // The tag readers whatever the settings: the host asks this for every playlist entry,
  // and the patterns, which only playing needs, would take up to 7 times the bytes of
  // their data. They refuse what the quick readers refuse.
  DUH* module = LoadModule(narrow, LoadMode::Tags);
  if (!module) return kSlotFailed;
  const int result = FillFrom(module, *tag);
  unload_duh(module);
  return result;
}

}  // namespace trelkin
