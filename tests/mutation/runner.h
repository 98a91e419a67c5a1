#pragma once
// Plays files in forked children, a number at a time, each under a wall-clock limit and
// a watch on its resident memory, and tells how each child ended.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host_interface.h"
#include "mutants.h"
#include "play.h"

namespace trelkin::mutation {

enum class Outcome {
  Opened,       // came through, and at least one store opened the file
  Refused,      // came through, and neither did
  Crash,        // a signal (a sanitizer's SEGV, FPE, ABRT, stack overflow report, or a bare one)
  Exit,         // the process ended from inside the plug-in, with no report (DUMB's exit())
  Undefined,    // UndefinedBehaviorSanitizer's report (our code only)
  MemoryError,  // AddressSanitizer's report of a bad access or a bad free
  Leak,         // LeakSanitizer's report at exit, after Quit
  Hang,         // over the time limit
  Exhausted,    // one allocation over the limit, or the resident memory over its limit
  WrongResult,  // a slot answered outside its contract
  StrayFile,    // came through, but left a file in its working folder
};
inline constexpr int kOutcomeCount = 11;

// A short name for reports: "crash", "hang", ...
const char* OutcomeName(Outcome outcome);
// Whether the outcome takes a player down or harms it; all but Opened and Refused.
bool IsFault(Outcome outcome);

struct Result {
  Outcome outcome = Outcome::Refused;
  int opened = 0;       // bit 0: opened with the defaults, bit 1: with the other store
  std::string kind;     // the sanitizer's name for it ("heap-buffer-overflow", "SEGV", ...)
  std::string where;    // the first frame of the plug-in's code: "function src/it/itread.c:123"
  std::string step;     // the last step the child announced
  std::string log;      // the child's stderr
  double seconds = 0;   // wall time
};

// The largest single allocation is the sanitizer's business: see main.cpp.
struct Limits {
  double seconds = 10;     // a child still running after this long hangs
  long residentMiB = 768;  // and one whose resident memory grows by more has run away
};

// One child's file: a module with edits, applied in the child (so that the parent, whose
// memory every child starts with, never holds the copies), and the extension to give it.
struct Job {
  const Module* base;
  std::vector<Edit> edits;
  std::string extension;  // with the dot
};

struct RunnerSetup {
  const PluginDescriptor* slots;  // loaded before any fork, used only in the children
  Stores stores;
  std::string workDir;   // a folder of this run's own, for each child's file and log
  std::string sourceDir; // stripped from the paths in reports
  int jobs = 1;
  Limits limits;
};

// Runs jobs 0 to count - 1, at most setup.jobs at a time, each made by make(i) when it
// starts; calls done(i, result) as each ends, in the order they end.
void Run(const RunnerSetup& setup, std::size_t count, const std::function<Job(std::size_t)>& make,
         const std::function<void(std::size_t, const Result&)>& done);

// How a child ended, from its wait status, its log and whether the parent stopped it.
Result Classify(int status, const std::string& log, bool overTime, bool overMemory, bool strayFile,
                const std::string& sourceDir);

}  // namespace trelkin::mutation
