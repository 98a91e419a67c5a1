// fuzz_mixer_upstream REQUESTS REPLIES PCM MODULE: unmodified DUMB's side of fuzz_mixer,
// a plain program that fuzz_mixer starts once and feeds one setup per input.
//
// Unmodified DUMB crashes, hangs, exits or trips the sanitizers on the files our patches
// are for, and fuzz_mixer skips those inputs. It must not see them as faults, and a
// process that libFuzzer runs in (fuzz_mixer, or a child forked from it) would: libFuzzer's
// handlers for signals, sanitizer reports, exit() and large allocations each write the
// input out as an artifact. So unmodified DUMB runs here, in a program without libFuzzer,
// where such a death is only an exit status.
//
// For each setup read from the descriptor REQUESTS (a Setup, raw), a child forked from
// here loads MODULE with unmodified DUMB and renders it into the shared memory of the
// descriptor PCM (an UpstreamPcm), within kUpstreamSeconds; one UpstreamVerdict byte goes
// back on REPLIES. The program ends when fuzz_mixer closes REQUESTS.

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mixer_render.h"
#include "support/dumb_api.h"
#include "support/oracle.h"

// When unmodified DUMB trips the sanitizers, they report (to the child's /dev/null) and
// end the child, whose status then says "skip". So does one allocation beyond 1 GiB, the
// bound that the fuzzer's memory limit sets on a single allocation in fuzz_mixer itself.
// Leaks are not looked for: a child leaves by _exit(), or by the exit() that unmodified
// DUMB calls on some files, where a leak report would change nothing.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024:detect_leaks=0"; }

namespace trelkin::fuzz {
namespace {

bool ReadAll(int fd, void* to, std::size_t size) {
  auto* p = static_cast<char*>(to);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* from, std::size_t size) {
  const auto* p = static_cast<const char*>(from);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Unmodified DUMB's rendering of the module, in a child; false when the input is to be
// skipped (the child died, hung, exited otherwise than here, or DUMB refused the file).
bool RenderInChild(const Setup& setup, const std::string& module, UpstreamPcm* out) {
  out->finished = 0;
  out->bytes = 0;
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fuzz_mixer_upstream: fork");
    std::exit(1);
  }
  if (child == 0) {
    // Its developer aids write files into the current folder (the module's, fuzz_mixer's
    // private one), and print.
    const std::string dir = module.substr(0, module.rfind('/') + 1);
    if (chdir(dir.c_str()) != 0) _exit(3);
    if (!std::freopen("/dev/null", "w", stderr)) _exit(3);
    // (An alarm ignored by whoever started fuzz_mixer would stay ignored across exec.)
    signal(SIGALRM, SIG_DFL);
    alarm(kUpstreamSeconds);
    testing::OracleStream upstream(testing::UpstreamDumb());
    if (!upstream.Open(module, setup.params)) {
      out->finished = 1;
      _exit(0);
    }
    out->bytes = Render(upstream, setup, out->pcm);
    out->finished = 2;
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("fuzz_mixer_upstream: waitpid");
      std::exit(1);
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && out->finished == 2;
}

}  // namespace
}  // namespace trelkin::fuzz

int main(int argc, char** argv) {
  using namespace trelkin::fuzz;
  if (argc != 5) {
    std::fprintf(stderr, "usage: fuzz_mixer_upstream REQUESTS REPLIES PCM MODULE (fuzz_mixer starts it)\n");
    return 2;
  }
  const int requests = std::atoi(argv[1]);
  const int replies = std::atoi(argv[2]);
  void* shared = mmap(nullptr, sizeof(UpstreamPcm), PROT_READ | PROT_WRITE, MAP_SHARED, std::atoi(argv[3]), 0);
  if (shared == MAP_FAILED) {
    std::perror("fuzz_mixer_upstream: mmap");
    return 1;
  }
  const std::string module = argv[4];
  Setup setup;
  while (ReadAll(requests, &setup, sizeof setup)) {
    const bool rendered = RenderInChild(setup, module, static_cast<UpstreamPcm*>(shared));
    const char verdict = rendered ? kUpstreamRendered : kUpstreamSkip;
    if (!WriteAll(replies, &verdict, 1)) break;
  }
  return 0;  // fuzz_mixer is done, or gone
}
