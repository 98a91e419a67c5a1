#pragma once
// The DUMB calls that the reference renderer makes, as a table, so that one program can
// drive two DUMBs side by side: ours (PatchedDumb) and unmodified DUMB 0.9.3 built from
// the same tarball with the same flags under names prefixed upstream_ (UpstreamDumb,
// linked from trelkin_dumb_reference). DUMB's types stay opaque here: each table passes
// only its own library's pointers.

struct DUH;
struct DUH_SIGRENDERER;
struct DUMB_IT_SIGRENDERER;

namespace trelkin::testing {

struct DumbApi {
  const char* name;
  void (*register_stdfiles)();
  DUH* (*load_duh)(const char*);
  // IT, XM, S3M, MOD: with the run-through, then the quick loaders.
  DUH* (*load[4])(const char*);
  DUH* (*loadQuick[4])(const char*);
  void (*unload)(DUH*);
  DUH_SIGRENDERER* (*start)(DUH*, int sig, int channels, long pos);
  void (*end)(DUH_SIGRENDERER*);
  DUMB_IT_SIGRENDERER* (*it_view)(DUH_SIGRENDERER*);
  void (*set_loop_callback)(DUMB_IT_SIGRENDERER*, int (*)(void*), void*);
  void (*set_xm_speed_zero_callback)(DUMB_IT_SIGRENDERER*, int (*)(void*), void*);
  int (*terminate)(void*);
  long (*render)(DUH_SIGRENDERER*, int bits, int unsign, float volume, float delta, long size, void* out);
  long (*length)(DUH*);
  long (*position)(DUH_SIGRENDERER*);
  const char* (*tag)(DUH*, const char* key);
  int* resampling_quality;
  int* max_to_mix;
};

// Our patched DUMB (trelkin_dumb).
const DumbApi& PatchedDumb();
// Unmodified DUMB 0.9.3 (trelkin_dumb_reference): valid modules only.
const DumbApi& UpstreamDumb();

}  // namespace trelkin::testing
