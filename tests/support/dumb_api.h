#pragma once
// The DUMB calls that trelkin makes, and DUMB's two process-wide controls, as a table, so
// that a program can drive a DUMB that it reaches through the table alone: the reference
// renderer drives two side by side, ours (PatchedDumb) and unmodified DUMB 0.9.3 built
// from the same tarball with the same flags under names prefixed upstream_ (UpstreamDumb,
// linked from trelkin_dumb_reference); the bench drives the copy inside trelkin-bare.so.
// DUMB's types stay opaque here: each table passes only its own library's pointers.

struct DUH;
struct DUH_SIGRENDERER;
struct DUMB_IT_SIGRENDERER;

namespace trelkin::testing {

struct DumbApi {
  const char* name;
  void (*registerStdfiles)();
  void (*exit)();
  // DUH, IT, XM, S3M, MOD: the plug-in's order. A DUH file has the one loader, in both.
  DUH* (*quick[5])(const char*);
  DUH* (*runthrough[5])(const char*);
  void (*unload)(DUH*);
  DUH_SIGRENDERER* (*start)(DUH*, int sig, int channels, long pos);
  void (*end)(DUH_SIGRENDERER*);
  DUMB_IT_SIGRENDERER* (*itView)(DUH_SIGRENDERER*);
  void (*setLoopCallback)(DUMB_IT_SIGRENDERER*, int (*)(void*), void*);
  void (*setXmSpeedZeroCallback)(DUMB_IT_SIGRENDERER*, int (*)(void*), void*);
  int (*terminate)(void*);
  long (*render)(DUH_SIGRENDERER*, int bits, int unsign, float volume, float delta, long size, void* out);
  long (*length)(DUH*);
  long (*position)(DUH_SIGRENDERER*);
  const char* (*tag)(DUH*, const char* key);
  int* resamplingQuality;
  int* maxToMix;
};

// Our patched DUMB (trelkin_dumb).
const DumbApi& PatchedDumb();
// Unmodified DUMB 0.9.3 (trelkin_dumb_reference): valid modules only.
const DumbApi& UpstreamDumb();
// Unmodified DUMB 0.9.3 built with its makefile's flags, associative math included
// (trelkin_dumb_makefile_reference, native x86 builds only): valid modules only.
const DumbApi& MakefileFlagsDumb();

}  // namespace trelkin::testing
