// The process's CPU clock, which counts its user and system time together.

#include <time.h>

#include "measure.h"

namespace trelkin::bench {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace trelkin::bench
