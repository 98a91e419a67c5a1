#include "loader_chain.h"

#include <dumb.h>

namespace trelkin {
namespace {

struct Loader {
  DUH* (*quick)(const char*);
  DUH* (*runthrough)(const char*);
};

// DUH first: its signature is unambiguous, and a DUH file may carry any name.
constexpr Loader kLoaderChain[] = {
    {load_duh, load_duh},
    {dumb_load_it_quick, dumb_load_it},
    {dumb_load_xm_quick, dumb_load_xm},
    {dumb_load_s3m_quick, dumb_load_s3m},
    {dumb_load_mod_quick, dumb_load_mod},
};

}  // namespace

DUH* LoadModule(const char* path, LoadMode mode) {
  for (const Loader& loader : kLoaderChain) {
    DUH* module = (mode == LoadMode::Quick ? loader.quick : loader.runthrough)(path);
    if (module) return module;
  }
  return nullptr;
}

}  // namespace trelkin
