#pragma once
// The fixed order in which DUMB's loaders are tried: DUH, IT, XM, S3M, MOD.

struct DUH;

namespace trelkin {

enum class LoadMode {
  Quick,       // no length, no seek points
  Runthrough,  // DUMB plays the song through at load to find its length and seek points
};

// The first module that a loader of the chain accepts, or nullptr.
DUH* LoadModule(const char* path, LoadMode mode);

}  // namespace trelkin
