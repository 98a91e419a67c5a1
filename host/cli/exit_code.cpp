/*
 * Settles a run's final status from the signal noted and from the flush of standard output.
 */
#include "exit_code.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "interrupt.h"
#include "messages.h"
#include "platform.h"

namespace trelkin::host {

int InterruptedExit() { return 128 + InterruptSignal(); }

int FinishOutput(int code) {
  const int error = FlushStandardOutput();
  if (error == 0) return code;
  if (error == EPIPE) return kExitBrokenPipe;
  Fail(std::string("cannot write standard output: ") + std::strerror(error));
  // An earlier failure keeps its code: 2 stays 2, while 0 becomes 1.
  return code == kExitOk ? kExitFailed : code;
}

}  // namespace trelkin::host
