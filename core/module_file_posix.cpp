// Module files on POSIX systems: opened without blocking and looked at before any byte
// is read, so that a FIFO named like a module (say in a folder a player scans) is
// refused at once instead of holding the player until something writes to it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "module_file.h"

namespace trelkin {

std::FILE* OpenModuleFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // Reads of a regular file never block; the flag is cleared all the same, so that the
  // readers see the plain descriptor they expect.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

}  // namespace trelkin
