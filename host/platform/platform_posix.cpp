// trelkin-host on Linux and other POSIX systems: arguments are the shell's bytes, taken
// as UTF-8; files are opened by those bytes.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform.h"

namespace trelkin::host {
namespace {

// Where the host's own messages go: a copy of standard error made at the start, so that
// the system's descriptor 2, which libraries write their own lines to (PortAudio's
// debug prints, ALSA's errors), can be sent elsewhere while they run.
int errorFd = STDERR_FILENO;

}  // namespace

Arguments::Arguments(int argc, char** argv) {
  text_.assign(argv, argv + argc);
  for (const std::string& text : text_) pointers_.push_back(text.c_str());
}

// Strictly converted: a name that isn't UTF-8 has no faithful UTF-16 form, and the
// plug-in is never handed a guess. The file system still takes it by its bytes.
PathArgument Arguments::Path(const std::string& text) const { return {text, Utf8ToUtf16(text)}; }

// A reader that goes away (aplay stopped, head) becomes a write error with a message
// instead of a silent death by signal.
StandardStreams::StandardStreams() {
  signal(SIGPIPE, SIG_IGN);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Read-only: a write to it fails with EBADF, as it would have on the closed one.
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  const int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (copy >= 0) errorFd = copy;
}

bool IsExistingFile(const PathArgument& path) {
  struct stat st;
  return stat(path.text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* const kPathSeparators = "/";

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

int FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return errno != 0 ? errno : EIO;
}

bool IsTerminal(Stream stream) { return isatty(stream == Stream::Output ? STDOUT_FILENO : errorFd) == 1; }

std::optional<std::string> StandardOutputFileName() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Linux names what a descriptor is open on; elsewhere, nothing is told.
  char name[4096];
  const ssize_t n = readlink("/proc/self/fd/1", name, sizeof name);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof name) return std::nullopt;
  return std::string(name, static_cast<std::size_t>(n));
}

int TerminalColumns(Stream stream) {
  winsize size = {};
  if (ioctl(stream == Stream::Output ? STDOUT_FILENO : errorFd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void Write(Stream stream, const std::string& text) {
  if (stream == Stream::Output) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(errorFd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to say it
    done += static_cast<std::size_t>(n);
  }
}

std::string WhyRefused(const PathArgument& path) {
  // Standard input was copied whole: only its contents can be wrong.
  if (path.text == "-") return kNotAModule;
  const char* name = path.text.c_str();
  struct stat st;
  if (stat(name, &st) != 0) return std::string("cannot open: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "cannot open: it is a directory";
  if (!S_ISREG(st.st_mode)) return "cannot open: it is not a regular file";
  if (access(name, R_OK) != 0) return std::string("cannot open: ") + std::strerror(errno);
  return kNotAModule;
}

std::string QualifyPluginPath(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

const char* PluginFileName() { return "trelkin.so"; }

const char* SettingsFormPlace() { return "on the terminal"; }

bool CanShowSettingsForm() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace trelkin::host
