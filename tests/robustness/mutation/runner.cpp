/*
 * Plays each job in a forked child of its own, so that a mutant that crashes, hangs or fills
 * memory takes down that child and not the run. Run deals job indexes to a fixed set of slots,
 * each with its own folder; the child forked by Start writes the mutant there, plays it and logs
 * to a file. Run's loop then reaps ended children, passes status, log and folder to Classify for a
 * Result, and stops children over a limit. The limit flags in a slot must be set before its child
 * is reaped, because Classify lets them outrank the log.
 */
#include "runner.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace trelkin::mutation {
namespace {

namespace fs = std::filesystem;

// A child that can't write its file, or get to its folder.
constexpr int kCannotWrite = 126;

// After the stack report that SIGABRT asks of the sanitizer, a stopped child has this
// long to end before it is killed outright.
constexpr double kGraceSeconds = 3.0;
constexpr long kPollNanoseconds = 5 * 1000 * 1000;

// Monotonic, so that a change of the wall clock can neither trip a time limit nor stretch it.
double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Resident memory of a process in MiB, from /proc; 0 when it is gone.
long ResidentMiB(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  long size = 0, resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  if (n != 2) return 0;
  // The second field of statm counts resident pages. With pages of 4096 bytes, 25600 of them give
  // 25600 * 4 / 1024 = 100 MiB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Frames of the sanitizers' runtime, the C library and the allocator, which are never
// where a fault is.
bool IsRuntimeFrame(const std::string& function, const std::string& location) {
  static const char* const kNames[] = {"malloc", "calloc", "realloc", "free",   "raise",
                                       "abort",  "memcpy", "memset",  "memmove", "strlen"};
  static const char* const kPrefixes[] = {"__interceptor_", "__asan", "__sanitizer", "__ubsan", "__lsan",
                                          "operator new",   "operator delete", "__GI_", "__libc", "__mem",
                                          "__strlen"};
  for (const char* name : kNames) {
    if (function == name) return true;
  }
  for (const char* prefix : kPrefixes) {
    if (function.compare(0, std::strlen(prefix), prefix) == 0) return true;
  }
  // A location that opens with a bracket is a module and an offset, not a source line. front()
  // needs a location that isn't empty, which FirstOwnFrame checks before it calls.
  return Contains(location, "libsanitizer") || Contains(location, "libasan") || Contains(location, "libubsan") ||
         Contains(location, "/libc.so") || Contains(location, "libstdc++") || location.front() == '(';
}

// A path as the reports give it, from the top of DUMB's tree or of ours.
std::string ShortPath(const std::string& location, const std::string& sourceDir) {
  const std::string dumb = "dumb-0.9.3/";
  const std::size_t at = location.find(dumb);
  if (at != std::string::npos) return location.substr(at + dumb.size());
  // Comparing with the slash included keeps a sourceDir of /a/tre from matching /a/trelkin/x.cpp.
  if (!sourceDir.empty() && location.compare(0, sourceDir.size() + 1, sourceDir + "/") == 0) {
    return location.substr(sourceDir.size() + 1);
  }
  return location;
}

// A C++ function's name without its parameter list (and const): "trelkin::Decode".
std::string WithoutParameters(const std::string& function) {
  std::size_t end = function.size();
  const std::string konst = " const";
  if (end > konst.size() && function.compare(end - konst.size(), konst.size(), konst) == 0) end -= konst.size();
  if (end == 0 || function[end - 1] != ')') return function;
  // Walks back from the closing bracket to its partner, so that nested brackets stay inside the
  // list: in "Call(void (*)(int))" the depth first returns to 0 at the bracket right after Call. A
  // name without a list, as in C, has already come back whole.
  int depth = 0;
  for (std::size_t i = end; i-- > 0;) {
    if (function[i] == ')') ++depth;
    if (function[i] == '(' && --depth == 0) return function.substr(0, i);
  }
  return function;
}

// The first frame of the first stack after the line that starts with from (or of any
// stack, when from is empty) that isn't the runtime's: "function path:line".
std::string FirstOwnFrame(const std::string& log, const char* from, const std::string& sourceDir) {
  std::size_t pos = 0;
  if (*from) {
    pos = log.find(from);
    if (pos == std::string::npos) return {};
  }
  std::istringstream lines(log.substr(pos));
  std::string line;
  // Lines that are no frames are passed over, so the search runs on into later stacks when the
  // first holds only runtime frames. The line "#1 0x4f in Load /x/dumb-0.9.3/src/it.c:12" gives
  // "Load src/it.c:12".
  while (std::getline(lines, line)) {
    const std::size_t hash = line.find_first_not_of(' ');
    if (hash == std::string::npos || line[hash] != '#') continue;
    const std::size_t in = line.find(" in ");
    if (in == std::string::npos) continue;
    const std::size_t lastSpace = line.rfind(' ');
    if (lastSpace <= in + 3) continue;
    const std::string function = line.substr(in + 4, lastSpace - in - 4);
    const std::string location = line.substr(lastSpace + 1);
    if (location.empty() || IsRuntimeFrame(function, location)) continue;
    return WithoutParameters(function) + " " + ShortPath(location, sourceDir);
  }
  return {};
}

// The word that follows "SUMMARY: <sanitizer>: ", which names the fault.
std::string SummaryKind(const std::string& log) {
  const std::size_t at = log.find("SUMMARY: ");
  if (at == std::string::npos) return {};
  // Starts 9 characters on, past the colon of "SUMMARY: " itself. "SUMMARY: AddressSanitizer:
  // heap-use-after-free /x/a.c:3" gives "heap-use-after-free".
  const std::size_t colon = log.find(": ", at + 9);
  if (colon == std::string::npos) return {};
  const std::size_t start = colon + 2;
  const std::size_t end = log.find_first_of(" \n", start);
  return log.substr(start, end - start);
}

// UndefinedBehaviorSanitizer's "path:line:column: runtime error: what": (what, path:line:column).
bool RuntimeError(const std::string& log, const std::string& sourceDir, std::string* what, std::string* where) {
  const std::size_t at = log.find(": runtime error: ");
  if (at == std::string::npos) return false;
  const std::size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  *where = ShortPath(log.substr(lineStart, at - lineStart), sourceDir);
  // Skips the 17 characters of the marker. Ending at the next colon drops the operands: "signed
  // integer overflow: 2147483647 + 1" is cut to "signed integer overflow", so that one kind of
  // fault has one name whatever the values were.
  const std::size_t start = at + 17;
  const std::size_t end = log.find_first_of(":\n", start);
  *what = log.substr(start, end - start);
  return true;
}

std::string LastStep(const std::string& log) {
  const std::size_t at = log.rfind("mutate: ");
  if (at == std::string::npos) return "before Init";
  const std::size_t end = log.find('\n', at);
  return log.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}

// One place for a running child. A pid of 0 marks it free, which Run relies on both to hand out
// work and to skip the slot in the limit checks. dir lasts for the whole run; the rest belongs to
// the current child.
struct Slot {
  pid_t pid = 0;
  std::size_t index = 0;
  double started = 0;
  double killAt = 0;  // when SIGKILL follows the SIGABRT; 0 while none was sent
  bool overTime = false;
  bool overMemory = false;
  long baselineMiB = 0;  // the parent's resident memory at the fork, which the child starts with
  std::string dir;
  std::string file;
};

void ClearFolder(const std::string& dir) {
  std::error_code ignored;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ignored)) fs::remove_all(e.path(), ignored);
}

// Returns in the parent only. The child's path ends in _exit or in PlayAndExit, which must not
// return, or the child would carry on as a second parent. On false, pid is still 0 and the slot
// stays free.
bool Start(const RunnerSetup& setup, Slot& slot, std::size_t index, const Job& job) {
  ClearFolder(slot.dir);
  slot.file = slot.dir + "/mutant" + job.extension;
  const std::string log = slot.dir + "/log";
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (logFd < 0 || nullFd < 0) return false;
  // Output still buffered here would be copied by the fork and could then be written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the run
    dup2(nullFd, 0);
    dup2(nullFd, 1);
    dup2(logFd, 2);
    // Anything the plug-in writes into the current folder lands beside the mutant.
    if (chdir(slot.dir.c_str()) != 0) _exit(kCannotWrite);
    // The edits are applied after the fork, so the mutant's bytes live and die with the child.
    // fclose is checked as well, because buffered data may fail to reach the disk only then.
    const std::vector<unsigned char> bytes = Apply(*job.base, job.edits);
    std::FILE* out = std::fopen(slot.file.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
      _exit(kCannotWrite);
    }
    PlayAndExit(*setup.slots, slot.file, setup.stores);
  }
  close(logFd);
  close(nullFd);
  if (pid < 0) return false;
  slot.pid = pid;
  slot.index = index;
  slot.started = Now();
  slot.baselineMiB = ResidentMiB(getpid());
  slot.killAt = 0;
  slot.overTime = slot.overMemory = false;
  return true;
}

// Whether the child left anything but its file and its log in its folder.
bool LeftAFile(const Slot& slot) {
  std::error_code ignored;
  for (const fs::directory_entry& e : fs::directory_iterator(slot.dir, ignored)) {
    const std::string name = e.path().filename().string();
    if (e.path().string() != slot.file && name != "log") return true;
  }
  return false;
}

// Only asks the child to end; the slot stays busy until Run reaps it. The caller must set overTime
// or overMemory too, or Classify would see a plain abort and call it a crash.
void Stop(Slot& slot, double now) {
  kill(slot.pid, SIGABRT);  // the sanitizer prints where it was, then ends it
  slot.killAt = now + kGraceSeconds;
}

}  // namespace

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Opened: return "opened";
    case Outcome::Refused: return "refused";
    case Outcome::Crash: return "crash";
    case Outcome::Exit: return "exit";
    case Outcome::Undefined: return "undefined behaviour";
    case Outcome::MemoryError: return "memory error";
    case Outcome::Leak: return "leak";
    case Outcome::Hang: return "hang";
    case Outcome::Exhausted: return "memory exhaustion";
    case Outcome::WrongResult: return "wrong result";
    case Outcome::StrayFile: return "stray file";
  }
  return "?";
}

// Written as an exclusion, so a newly added outcome counts as a fault until it is named here.
bool IsFault(Outcome outcome) { return outcome != Outcome::Opened && outcome != Outcome::Refused; }

// The first match wins, so the order matters. The limit flags lead, since the SIGABRT from Stop
// can leave an abort report of its own in the log. Exhaustion is tested before addressReport,
// because an allocation that is too big is also reported as an AddressSanitizer error.
Result Classify(int status, const std::string& log, bool overTime, bool overMemory, bool strayFile,
                const std::string& sourceDir) {
  Result r;
  r.log = log;
  r.step = LastStep(log);
  r.kind = SummaryKind(log);
  const bool addressReport = Contains(log, "ERROR: AddressSanitizer");
  const bool leakReport = Contains(log, "ERROR: LeakSanitizer");
  if (addressReport) {
    r.where = FirstOwnFrame(log, "ERROR: ", sourceDir);
  } else if (leakReport) {
    // A direct leak is the better lead: an indirect one is held only by other leaked memory.
    r.where = FirstOwnFrame(log, "Direct leak", sourceDir);
    if (r.where.empty()) r.where = FirstOwnFrame(log, "Indirect leak", sourceDir);
  }

  std::string what, where;
  if (overTime) {
    r.outcome = Outcome::Hang;
    r.kind = "over the time limit";
  } else if (overMemory) {
    r.outcome = Outcome::Exhausted;
    r.kind = "resident memory over the limit";
  } else if (r.kind == "allocation-size-too-big" || r.kind == "out-of-memory" || r.kind == "rss-limit-exceeded") {
    r.outcome = Outcome::Exhausted;
  } else if (RuntimeError(log, sourceDir, &what, &where)) {
    r.outcome = Outcome::Undefined;
    r.kind = what;
    r.where = where;
  } else if (addressReport) {
    static const char* const kSignals[] = {"SEGV", "BUS", "FPE", "ABRT", "ILL", "stack-overflow"};
    r.outcome = Outcome::MemoryError;
    for (const char* s : kSignals) {
      if (r.kind == s) r.outcome = Outcome::Crash;
    }
  } else if (leakReport && r.step == "exit") {
    r.outcome = Outcome::Leak;
    r.kind = "leak";
  } else if (WIFSIGNALED(status)) {
    r.outcome = Outcome::Crash;
    r.kind = strsignal(WTERMSIG(status));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) >= kPlayedBase && WEXITSTATUS(status) <= kPlayedBase + 3) {
    // The exit code carries a number from 0 to 3 on top of kPlayedBase: kPlayedBase + 2 gives
    // opened 2 and Outcome::Opened, kPlayedBase alone gives Outcome::Refused. A stray file
    // outranks both.
    r.opened = WEXITSTATUS(status) - kPlayedBase;
    r.outcome = strayFile ? Outcome::StrayFile : r.opened ? Outcome::Opened : Outcome::Refused;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kWrongResult) {
    r.outcome = Outcome::WrongResult;
    r.kind = r.step;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotWrite) {
    r.outcome = Outcome::Crash;
    r.kind = "the child could not write its file";
  } else {
    // Ended before the child's own exit: the leak checker may still have had its say,
    // about what was live when the plug-in called exit().
    r.outcome = Outcome::Exit;
    r.kind = "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    r.where.clear();
  }
  return r;
}

// Calls make in rising order of index and done once for each index, in the order the children end,
// all on the calling thread. It waits for any child of the process, so one started elsewhere would
// be reaped here and its status lost.
void Run(const RunnerSetup& setup, std::size_t count, const std::function<Job(std::size_t)>& make,
         const std::function<void(std::size_t, const Result&)>& done) {
  std::vector<Slot> slots(static_cast<std::size_t>(setup.jobs > 0 ? setup.jobs : 1));
  for (std::size_t k = 0; k < slots.size(); ++k) {
    slots[k].dir = setup.workDir + "/slot-" + std::to_string(k);
    fs::create_directories(slots[k].dir);
  }
  std::size_t next = 0, busy = 0;
  while (next < count || busy > 0) {
    for (Slot& slot : slots) {
      if (slot.pid != 0 || next >= count) continue;
      if (!Start(setup, slot, next, make(next))) {
        std::perror("trelkin-mutate: cannot start a child");
        Result r;
        r.outcome = Outcome::Crash;
        r.kind = "not started";
        done(next, r);
      } else {
        ++busy;
      }
      ++next;
    }

    bool reaped = false;
    int status = 0;
    pid_t pid;
    // The log and the folder are read before the slot is given out again, because the next Start
    // empties them.
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      for (Slot& slot : slots) {
        if (slot.pid != pid) continue;
        Result r = Classify(status, ReadAll(slot.dir + "/log"), slot.overTime, slot.overMemory, LeftAFile(slot),
                            setup.sourceDir);
        r.seconds = Now() - slot.started;
        slot.pid = 0;
        --busy;
        reaped = true;
        done(slot.index, r);
      }
    }

    const double now = Now();
    // Runs after the reaping, so each pid still belongs to our child: an ended process keeps its
    // number until waitpid collects it. With a baseline of 40 MiB and a limit of 500, a child is
    // stopped once it holds 541.
    for (Slot& slot : slots) {
      if (slot.pid == 0) continue;
      if (slot.killAt == 0) {
        if (now - slot.started > setup.limits.seconds) {
          slot.overTime = true;
          Stop(slot, now);
        } else if (ResidentMiB(slot.pid) - slot.baselineMiB > setup.limits.residentMiB) {
          slot.overMemory = true;
          Stop(slot, now);
        }
      } else if (now > slot.killAt) {
        kill(slot.pid, SIGKILL);
        slot.killAt = now + 3600;  // once
      }
    }
    if (!reaped) {
      const timespec pause{0, kPollNanoseconds};
      nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace trelkin::mutation
