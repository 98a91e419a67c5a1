// The table of unmodified DUMB as its makefile's flags build it (trelkin_dumb_makefile_reference:
// associative math included). Its header is upstream's own.
#define TRELKIN_DUMB_PREFIX makefile_
#include "support/dumb_prefixed_names.inc"
#include <dumb.h>

#include "support/dumb_api.h"

namespace trelkin::testing {

#define TRELKIN_DUMB_API_NAME "unmodified DUMB, makefile flags"

const DumbApi& MakefileFlagsDumb() {
  static const DumbApi api = {
#include "support/dumb_api_table.inc"
  };
  return api;
}

}  // namespace trelkin::testing
