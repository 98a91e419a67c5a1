// Unmodified DUMB's table. Its header is upstream's own, and each name is the one
// cmake/PrefixSymbols.cmake gave it in trelkin_dumb_reference.
#define dumb_register_stdfiles upstream_dumb_register_stdfiles
// These names are set before dumb.h is included, so its declarations and the uses below it are
// rewritten to the same prefixed symbol. Defined after the header, a use would name a function
// that had never been declared.
#define dumb_exit upstream_dumb_exit
#define load_duh upstream_load_duh
#define dumb_load_it upstream_dumb_load_it
#define dumb_load_xm upstream_dumb_load_xm
#define dumb_load_s3m upstream_dumb_load_s3m
#define dumb_load_mod upstream_dumb_load_mod
#define dumb_load_it_quick upstream_dumb_load_it_quick
#define dumb_load_xm_quick upstream_dumb_load_xm_quick
#define dumb_load_s3m_quick upstream_dumb_load_s3m_quick
#define dumb_load_mod_quick upstream_dumb_load_mod_quick
#define unload_duh upstream_unload_duh
#define duh_start_sigrenderer upstream_duh_start_sigrenderer
#define duh_end_sigrenderer upstream_duh_end_sigrenderer
#define duh_get_it_sigrenderer upstream_duh_get_it_sigrenderer
#define dumb_it_set_loop_callback upstream_dumb_it_set_loop_callback
#define dumb_it_set_xm_speed_zero_callback upstream_dumb_it_set_xm_speed_zero_callback
#define dumb_it_callback_terminate upstream_dumb_it_callback_terminate
#define duh_render upstream_duh_render
#define duh_get_length upstream_duh_get_length
#define duh_sigrenderer_get_position upstream_duh_sigrenderer_get_position
#define duh_get_tag upstream_duh_get_tag
#define dumb_resampling_quality upstream_dumb_resampling_quality
#define dumb_it_max_to_mix upstream_dumb_it_max_to_mix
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
