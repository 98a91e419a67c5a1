// render's file operations on POSIX systems: files are named by the argument's bytes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "output_file.h"

namespace trelkin::host::output_file {

bool SameFile(const PathArgument& a, const PathArgument& b) {
  struct stat sa;
  struct stat sb;
  return stat(a.text.c_str(), &sa) == 0 && stat(b.text.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool IsRegularFile(const PathArgument& path) {
  struct stat st;
  if (path.text == "-") return fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  return stat(path.text.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

bool IsFolder(const PathArgument& path) {
  struct stat st;
  return stat(path.text.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Open(const PathArgument& path, std::optional<PathArgument>* temporary, std::optional<PathArgument>* target,
         std::string* failedTemporary) {
  temporary->reset();
  target->reset();
  failedTemporary->clear();
  std::string name = path.text;
  struct stat st;
  const bool exists = stat(name.c_str(), &st) == 0;
  // A device or a FIFO is written as it is: there is no file to keep.
  if (exists && !S_ISREG(st.st_mode)) return open(name.c_str(), O_WRONLY | O_CLOEXEC);
  // Through a link, the file it names is the one replaced; the link stays a link.
  struct stat link;
  if (exists && lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* real = realpath(name.c_str(), nullptr);
    if (!real) return -1;
    name = real;
    std::free(real);
  }
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // Hidden, and named after the target, so that a stray one (after a power cut, say)
  // tells what it was.
  const std::string asked = folder + "." + base + ".XXXXXX";
  std::string pattern = asked;
  const int fd = mkostemp(&pattern[0], O_CLOEXEC);
  // A folder that isn't there is the target's own fault. (mkostemp may have filled in
  // the pattern before it failed.)
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) *failedTemporary = asked;
    return -1;
  }
  // mkstemp makes the file private; it gets the target's permissions, or a new file's.
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  *temporary = PathArgument{pattern, std::nullopt};
  *target = PathArgument{name, std::nullopt};
  return fd;
}

bool Replace(const PathArgument& temporary, const PathArgument& target) {
  return rename(temporary.text.c_str(), target.text.c_str()) == 0;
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

bool Seek(int fd, std::int64_t offset) { return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset; }

std::int64_t Position(int fd) { return lseek(fd, 0, SEEK_CUR); }

long WriteSome(int fd, const void* data, std::size_t bytes) { return write(fd, data, bytes); }

bool WriteAt(int fd, std::int64_t offset, const void* data, std::size_t bytes) {
  const ssize_t n = pwrite(fd, data, bytes, static_cast<off_t>(offset));
  if (n >= 0 && static_cast<std::size_t>(n) != bytes) errno = EIO;
  return n >= 0 && static_cast<std::size_t>(n) == bytes;
}

bool Close(int fd) { return close(fd) == 0; }

void Remove(const PathArgument& path) { unlink(path.text.c_str()); }

}  // namespace trelkin::host::output_file
