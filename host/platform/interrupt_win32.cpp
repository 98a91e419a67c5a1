// Interruptions on Windows: the console's control handler, which the system calls on a
// thread of its own, only notes Ctrl+C and Ctrl+Break.

#include <windows.h>

#include <csignal>

#include "interrupt.h"

namespace trelkin::host {
namespace {

// Set by the handler's thread, read by the loops of render and play.
volatile LONG notedSignal = 0;

BOOL WINAPI Note(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // the system's own handling
  InterlockedExchange(&notedSignal, SIGINT);
  return TRUE;
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(Note, TRUE); }

int InterruptSignal() { return static_cast<int>(InterlockedCompareExchange(&notedSignal, 0, 0)); }

}  // namespace trelkin::host
