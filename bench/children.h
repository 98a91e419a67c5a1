#pragma once
// Child processes: other players rendering a module, and this program in a mode that
// plays one module and reports its peak resident memory.

#include <string>
#include <vector>

namespace trelkin::bench {

struct ChildRun {
  bool ok = false;          // started, and exited with status 0
  double cpuSeconds = 0.0;  // the child's user and system time
  long long outputBytes = 0;
  std::string output;  // what it wrote to stdout, when asked to keep it
};

// Runs argv[0] (looked up in PATH when it has no slash) with stdin and stderr on
// /dev/null and stdout on a pipe, which is read to the end, counted and, if keep, kept.
ChildRun RunChild(const std::vector<std::string>& argv, bool keep);

// The full path of a program in PATH; empty when there is none.
std::string FindInPath(const std::string& name);

// The running program's own file.
std::string SelfPath();

// This process's peak resident set (VmHWM), in KiB; 0 when unknown. Read from
// /proc/self/status rather than from the parent's rusage: a child started with vfork
// inherits its parent's high-water mark in ru_maxrss.
long PeakRssKib();

}  // namespace trelkin::bench
