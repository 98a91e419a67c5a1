/*
 * Hands out one static DumbApi table, since OracleStream keeps only a reference to it.
 */
#include <dumb.h>

#include "support/dumb_api.h"

namespace trelkin::testing {

#define TRELKIN_DUMB_API_NAME "our DUMB"

const DumbApi& PatchedDumb() {
  static const DumbApi api = {
#include "support/dumb_api_table.inc"
  };
  return api;
}

}  // namespace trelkin::testing
