// Interruptions on POSIX systems: a handler that only notes the signal.

#include <signal.h>

#include <initializer_list>

#include "interrupt.h"

namespace trelkin::host {
namespace {

// A signal handler can reach nothing but a static object of this type; it is set once,
// by the handler, and read by the loops of render and play.
volatile sig_atomic_t notedSignal = 0;

extern "C" void Note(int signalNumber) { notedSignal = signalNumber; }

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a write to a stalled pipe returns EINTR
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

int InterruptSignal() { return notedSignal; }

}  // namespace trelkin::host
