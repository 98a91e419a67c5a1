#pragma once
// The table through which the bench reaches its own copy of DUMB inside trelkin-bare.so:
// the DUMB calls the plug-in makes, and its two process-wide controls. Nothing else.

#include <dumb.h>

namespace trelkin::bench {

struct BareApi {
  void (*register_stdfiles)();
  void (*exit)();
  // DUH, IT, XM, S3M, MOD: the plug-in's order.
  DUH* (*quick[5])(const char*);
  DUH* (*runthrough[5])(const char*);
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

inline constexpr const char* kBareApiName = "trelkin_bare_api";

}  // namespace trelkin::bench
