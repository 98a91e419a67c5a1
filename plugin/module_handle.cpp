/*
 * Holds one process-wide pointer, null until the first store, without locking.
 */
#include "module_handle.h"

namespace trelkin {
namespace {
void* kept = nullptr;
}  // namespace

void KeepModuleHandle(void* module) { kept = module; }

void* ModuleHandle() { return kept; }

}  // namespace trelkin
