// Module paths on POSIX systems: a path the plug-in can't take (not UTF-8, or longer than
// its buffer) is opened here and named to it as /proc/self/fd/N, a short path to the same
// open file, which the plug-in, in this process, opens again; standard input is copied
// to a temporary file that is deleted at once and named the same way.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "module_path.h"

namespace trelkin::host {
namespace {

// The plug-in hands DUMB the path as 8-bit text in a buffer of 260 bytes.
constexpr std::size_t kLongestPluginPath = 259;

// Where the open file is named: Linux's /proc/self/fd, else /dev/fd.
std::string FdPath(int fd) {
  struct stat st;
  const char* folder = stat("/proc/self/fd", &st) == 0 ? "/proc/self/fd/" : "/dev/fd/";
  return folder + std::to_string(fd);
}

// Standard input copied to a file of its own, deleted from its folder at once: it lasts
// as long as it is open. -1 after saying why in *why.
int CopyStandardInput(std::string* why) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/trelkin-host-stdin.XXXXXX";
  const int fd = mkostemp(&name[0], O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot copy standard input: " + name + " could not be made: " + std::strerror(errno);
    return -1;
  }
  unlink(name.c_str());
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::string("cannot read standard input: ") + std::strerror(errno);
      close(fd);
      return -1;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t written = write(fd, buffer + done, static_cast<std::size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        *why = std::string("cannot copy standard input: ") + std::strerror(written < 0 ? errno : EIO);
        close(fd);
        return -1;
      }
      done += written;
    }
  }
  return fd;
}

}  // namespace

std::unique_ptr<ModulePath> ModulePath::For(const PathArgument& path, std::string* why) {
  std::unique_ptr<ModulePath> module(new ModulePath);
  if (path.text == "-") {
    module->fd_ = CopyStandardInput(why);
    if (module->fd_ < 0) return nullptr;
  } else if (path.wide && path.text.size() <= kLongestPluginPath) {
    module->wide_ = *path.wide;
    return module;
  } else {
    // Without waiting: a FIFO would block the open until a writer came.
    module->fd_ = open(path.text.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (module->fd_ < 0 || fstat(module->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      *why = WhyRefused(path);
      return nullptr;  // the destructor closes it
    }
  }
  module->wide_ = Utf8ToUtf16(FdPath(module->fd_)).value_or(Utf16String());
  return module;
}

ModulePath::~ModulePath() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace trelkin::host
