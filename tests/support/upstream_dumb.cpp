// Unmodified DUMB's table. Its header is upstream's own, and each name is the one
// cmake/PrefixSymbols.cmake gave it in trelkin_dumb_reference.
#define TRELKIN_DUMB_PREFIX upstream_
#include "support/dumb_prefixed_names.inc"
#include <dumb.h>

#include "support/dumb_api.h"

namespace trelkin::testing {

#define TRELKIN_DUMB_API_NAME "unmodified DUMB"

// The table is built at the first call and lives until the program ends, so callers may keep the
// reference. Every call returns the same object.
const DumbApi& UpstreamDumb() {
  // The initializer's rows are the text of the .inc file, pasted between the braces, so the
  // defines above apply to DUMB's names in it too.
  static const DumbApi api = {
#include "support/dumb_api_table.inc"
  };
  return api;
}

}  // namespace trelkin::testing
