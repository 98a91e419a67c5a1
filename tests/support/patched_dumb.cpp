#include <dumb.h>

#include "support/dumb_api.h"

namespace trelkin::testing {

#define DUMB_API_GETTER PatchedDumb
#define DUMB_API_NAME "our DUMB"
#include "support/dumb_api_table.inc"

}  // namespace trelkin::testing
