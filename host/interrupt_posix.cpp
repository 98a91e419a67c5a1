// Interruptions on POSIX systems: a handler that only notes the signal.

#include <signal.h>

#include <initializer_list>

#include "interrupt.h"

namespace trelkin::host {
namespace {

// A signal handler can reach nothing but a static object of this type; it is set once,
// by the handler, and read by the loops of render and play.
volatile sig_atomic_t noted_signal = 0;

extern "C" void Note(int signal_number) { noted_signal = signal_number; }

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a write to a stalled pipe returns EINTR
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int InterruptSignal() { return noted_signal; }

}  // namespace trelkin::host
