#pragma once
// trelkin-host's exit codes, the same for every command.

namespace trelkin::host {

// 0 when everything asked for was done, 1 when the plug-in or the system could not do
// it, 2 when the command line itself is wrong.
// A reader that went away (| head) ends the run as it ends any other program in the
// pipeline: quietly, with the status of SIGPIPE (13 wherever there are pipes), 141.
enum ExitCode : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitBrokenPipe = 128 + 13 };

// The conventional status of a run ended by the signal noted: 128 + its number.
int InterruptedExit();
// The run's code once what was printed has arrived: a full disk or a closed standard
// output turns a success into a failure, said as such; a reader gone is kExitBrokenPipe.
int FinishOutput(int code);

}  // namespace trelkin::host
