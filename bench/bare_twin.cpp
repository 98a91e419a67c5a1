// trelkin-bare.so is linked from the plug-in's own objects and libraries, in the plug-in's
// order, so that its copy of DUMB lies at the very addresses where DUMB lies in
// trelkin.so. Where hot code sits against the processor's 64-byte fetch blocks moves
// DUMB's speed by a few percent either way (loading more than rendering), and a copy
// linked into the bench program sits elsewhere: bare DUMB would win or lose for reasons
// that have nothing to do with the plug-in. The only thing added is this table, which is
// data: every function and every DUMB variable keeps its address; only the plug-in's own
// constant tables beside the table move.

#include "bare_api.h"

extern "C" __attribute__((visibility("default"))) const trelkin::bench::BareApi trelkin_bare_api = {
    dumb_register_stdfiles,
    dumb_exit,
    {load_duh, dumb_load_it_quick, dumb_load_xm_quick, dumb_load_s3m_quick, dumb_load_mod_quick},
    {load_duh, dumb_load_it, dumb_load_xm, dumb_load_s3m, dumb_load_mod},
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
