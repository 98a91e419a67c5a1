#pragma once
// What our DUMB adds to tell of an allocation that failed, and of a run-through or a scan
// that stopped short. A build on another DUMB (the system's, or unmodified DUMB's for the
// bench) links dumb_failures_none.c instead, for a DUMB that never tells.

#include <dumb.h>

extern "C" {
// Nonzero once the renderer couldn't allocate what it needed: what it plays from then on
// is not the song. Null gives 0.
int dumb_it_sr_out_of_memory(DUMB_IT_SIGRENDERER* sr);
// Nonzero when the run-through stopped before the song's end (at three hours of song, or
// at its limit of work): the length it gave is only what it reached. Null gives 0.
int dumb_it_sd_runthrough_cut_short(DUMB_IT_SIGDATA* sigdata);
// From now on the renderer stops, at a tick, once its work passes what a seek's start may
// do; it then renders no more, as at the song's end. Null does nothing.
void dumb_it_sr_limit_work(DUMB_IT_SIGRENDERER* sr);
// Nonzero once a renderer so limited has stopped at that limit. Null gives 0.
int dumb_it_sr_work_limit_reached(DUMB_IT_SIGRENDERER* sr);
}
