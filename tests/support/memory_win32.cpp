/*
 * Reports the process's peak working set in bytes, or 0 if Windows doesn't supply the counters.
 */
#include <windows.h>

#include <psapi.h>

#include "support/test_env.h"

namespace trelkin::testing {

std::size_t PeakMemoryBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

}  // namespace trelkin::testing
