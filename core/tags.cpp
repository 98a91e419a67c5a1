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

int FillFrom(DUH* module, TagRecord& tag) {
  ClearRecord(tag);
  const char* title = duh_get_tag(module, "TITLE");
  if (!title) return 0;
  TitleToUtf16(title, tag.text[0], kTagTextUnits);
  return 1;
}

}  // namespace

int GetTag(TagRecord* tag) {
  if (!tag || !Decoder().module) return 0;
  return FillFrom(Decoder().module, *tag);
}

int GetFileTag(const Utf16Char* path, TagRecord* tag) {
  // Without Init, DUMB's file access isn't registered and the loaders can't read.
  if (!Decoder().settings || !path || !tag) return 0;
  char narrow[kPathBytes];
  if (!PathToNarrow(path, narrow)) return 0;
  // Quick loaders whatever the settings: the host asks this for every playlist entry.
  DUH* module = LoadModule(narrow, LoadMode::Quick);
  if (!module) return 0;
  const int result = FillFrom(module, *tag);
  unload_duh(module);
  return result;
}

}  // namespace trelkin
