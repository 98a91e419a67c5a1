/*
 * Reports the process's peak resident memory in bytes, or 0 if the query fails.
 */
#include <sys/resource.h>

#include "support/test_env.h"

namespace trelkin::testing {

std::size_t PeakMemoryBytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux counts KiB
}

}  // namespace trelkin::testing
