// trelkin-bare.so is linked from the plug-in's own objects and libraries, in the plug-in's
// order, so that its copy of DUMB lies at the very addresses where DUMB lies in
// trelkin.so. Where hot code sits against the processor's 64-byte fetch blocks moves
// DUMB's speed by a few percent either way (loading more than rendering), and a copy
// linked into the bench program sits elsewhere: bare DUMB would win or lose for reasons
// that have nothing to do with the plug-in. The only thing added is this table, which is
// data: every function and every DUMB variable keeps its address; only the plug-in's own
// constant tables beside the table move.

#include <dumb.h>

#include "support/dumb_api.h"

#define TRELKIN_DUMB_API_NAME "bare DUMB"

extern "C" __attribute__((visibility("default"))) const trelkin::testing::DumbApi trelkinBareApi = {
#include "support/dumb_api_table.inc"
};
