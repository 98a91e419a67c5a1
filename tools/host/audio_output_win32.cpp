// render's file operations on Windows: files are named by the argument's UTF-16, as the
// system passed it, and every descriptor is in binary mode.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "output_file.h"

namespace trelkin::host::output_file {
namespace {

// _write takes an unsigned int count and returns an int.
constexpr std::size_t kLargestWrite = 1u << 30;

}  // namespace

int Open(const PathArgument& path, bool* created) {
  *created = false;
  if (!path.wide) {
    errno = EINVAL;
    return -1;
  }
  const wchar_t* name = path.wide->c_str();
  int fd = _wopen(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  *created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = _wopen(name, _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT);
  return fd;
}

// Already in binary mode: StandardStreams set it for the whole run.
int StandardOutput() { return _fileno(stdout); }

std::int64_t RewritablePosition(int fd) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
  // A handle opened for appending alone (FILE_APPEND_DATA without FILE_WRITE_DATA)
  // writes every byte at the end, wherever the position is.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  IO_STATUS_BLOCK status;
  struct {
    ACCESS_MASK flags;
  } access = {};
  if (NtQueryInformationFile(handle, &status, &access, sizeof access, FileAccessInformation) >= 0 &&
      !(access.flags & FILE_WRITE_DATA)) {
    return -1;
  }
  return _lseeki64(fd, 0, SEEK_CUR);
}

bool ProbeAppending(int fd, std::int64_t at, unsigned char byte, bool* appended) {
  *appended = false;
  struct _stat64 before;
  const __int64 position = _lseeki64(fd, 0, SEEK_CUR);
  if (position < 0 || _fstat64(fd, &before) != 0 || !WriteAt(fd, at, &byte, 1)) return false;
  struct _stat64 after;
  *appended = _fstat64(fd, &after) == 0 && after.st_size != before.st_size;
  _lseeki64(fd, position, SEEK_SET);
  return true;
}

long WriteSome(int fd, const void* data, std::size_t bytes) {
  return _write(fd, data, static_cast<unsigned>(std::min(bytes, kLargestWrite)));
}

bool WriteAt(int fd, std::int64_t offset, const void* data, std::size_t bytes) {
  if (_lseeki64(fd, offset, SEEK_SET) != offset) return false;
  const int n = _write(fd, data, static_cast<unsigned>(bytes));
  if (n >= 0 && static_cast<std::size_t>(n) != bytes) errno = EIO;
  return n >= 0 && static_cast<std::size_t>(n) == bytes;
}

bool Close(int fd) { return _close(fd) == 0; }

void Remove(const PathArgument& path) {
  if (path.wide) _wunlink(path.wide->c_str());
}

}  // namespace trelkin::host::output_file
