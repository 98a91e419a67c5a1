#pragma once
// Song titles for the host's tag record: of the open module, or of any file by path.

#include <cstddef>
#include <cstdint>

#include "utf16.h"

namespace trelkin {

inline constexpr std::size_t kTagTextUnits = 255;

// The host's tag record. Only text 1 (the title) is ever filled; the rest is cleared.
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

// Title of the open module into text 1; 1 when there was one, else 0.
int GetTag(TagRecord* tag);
// Title of the file at path, loaded briefly with the quick loaders; 1 or 0.
int GetFileTag(const Utf16Char* path, TagRecord* tag);

}  // namespace trelkin
