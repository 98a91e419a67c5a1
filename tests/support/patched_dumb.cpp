#include <dumb.h>

#include "support/dumb_api.h"

namespace trelkin::testing {

const DumbApi& PatchedDumb() {
  static const DumbApi api = {
      "our DUMB",
      dumb_register_stdfiles,
      load_duh,
      {dumb_load_it, dumb_load_xm, dumb_load_s3m, dumb_load_mod},
      {dumb_load_it_quick, dumb_load_xm_quick, dumb_load_s3m_quick, dumb_load_mod_quick},
      unload_duh,
      duh_start_sigrenderer,
      duh_end_sigrenderer,
      duh_get_it_sigrenderer,
      dumb_it_set_loop_callback,
      dumb_it_set_xm_speed_zero_callback,
      dumb_it_callback_terminate,
      duh_render,
      duh_get_length,
      duh_sigrenderer_get_position,
      duh_get_tag,
      &dumb_resampling_quality,
      &dumb_it_max_to_mix,
  };
  return api;
}

}  // namespace trelkin::testing
