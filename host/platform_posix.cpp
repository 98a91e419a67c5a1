// trelkin-host on Linux and other POSIX systems: arguments are the shell's bytes, taken
// as UTF-8; files are opened by those bytes.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform.h"

namespace trelkin::host {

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
}

const char* const kPathSeparators = "/";

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

int FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return errno != 0 ? errno : EIO;
}

bool IsTerminal(Stream stream) { return isatty(stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1; }

void Write(Stream stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream == Stream::Output ? stdout : stderr);
}

std::string WhyRefused(const PathArgument& path) {
  const char* name = path.text.c_str();
  struct stat st;
  if (stat(name, &st) != 0) return std::string("cannot open: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "cannot open: it is a directory";
  if (!S_ISREG(st.st_mode)) return "cannot open: it is not a regular file";
  if (access(name, R_OK) != 0) return std::string("cannot open: ") + std::strerror(errno);
  // The plug-in hands DUMB the path as 8-bit text in a buffer of 260 bytes.
  if (path.text.size() >= 260) {
    return "the path is too long for the plug-in: " + std::to_string(path.text.size()) +
           " bytes, and it takes at most 259";
  }
  return kNotAModule;
}

std::string QualifyPluginPath(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

const char* PluginFileName() { return "trelkin.so"; }

const char* SettingsFormPlace() { return "on the terminal"; }

}  // namespace trelkin::host
