// The process's user and system times from Windows, in units of 100 ns: clock_gettime
// would need winpthread, which the build's win32 thread model doesn't link.

#include <windows.h>

#include "measure.h"

namespace trelkin::bench {

namespace {

double Seconds(const FILETIME& time) {
  ULARGE_INTEGER units;
  units.LowPart = time.dwLowDateTime;
  units.HighPart = time.dwHighDateTime;
  return static_cast<double>(units.QuadPart) * 1e-7;
}

}  // namespace

double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
  return Seconds(kernel) + Seconds(user);
}

}  // namespace trelkin::bench
