// render's file operations on POSIX systems: files are named by the argument's bytes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "output_file.h"

namespace trelkin::host::output_file {

int Open(const PathArgument& path, bool* created) {
  const char* name = path.text.c_str();
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  *created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = open(name, O_WRONLY | O_TRUNC | O_CLOEXEC);
  return fd;
}

int StandardOutput() { return STDOUT_FILENO; }

std::int64_t RewritablePosition(int fd) {
  struct stat st;
  // O_APPEND would send every rewrite to the end of the file instead.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (fcntl(fd, F_GETFL) & O_APPEND)) return -1;
  return lseek(fd, 0, SEEK_CUR);
}

// Appending shows in the descriptor's flags, so there is nothing left to find out.
bool ProbeAppending(int, std::int64_t, unsigned char, bool* appended) {
  *appended = false;
  return true;
}

long WriteSome(int fd, const void* data, std::size_t bytes) { return write(fd, data, bytes); }

bool WriteAt(int fd, std::int64_t offset, const void* data, std::size_t bytes) {
  const ssize_t n = pwrite(fd, data, bytes, static_cast<off_t>(offset));
  if (n >= 0 && static_cast<std::size_t>(n) != bytes) errno = EIO;
  return n >= 0 && static_cast<std::size_t>(n) == bytes;
}

bool Close(int fd) { return close(fd) == 0; }

void Remove(const PathArgument& path) { unlink(path.text.c_str()); }

}  // namespace trelkin::host::output_file
