#pragma once
// The user's interruptions (Ctrl+C, a terminal closing, kill): noted rather than fatal
// while render or play runs, so that the run can remove its temporary file and end with
// the conventional status. One implementation per system.

namespace trelkin::host {

// From now on SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C and Ctrl+Break) are noted,
// and a blocked write or wait returns early instead of being resumed.
void CatchInterrupts();
// The signal noted so far (SIGINT's number for Ctrl+C on Windows), or 0.
int InterruptSignal();

}  // namespace trelkin::host
