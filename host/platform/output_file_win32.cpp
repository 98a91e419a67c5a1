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
#include <string>

#include "output_file.h"

namespace trelkin::host::output_file {
namespace {

// _write takes an unsigned int count and returns an int.
constexpr std::size_t kLargestWrite = 1u << 30;

}  // namespace

bool SameFile(const PathArgument& a, const PathArgument& b) {
  const auto identify = [](const PathArgument& path, BY_HANDLE_FILE_INFORMATION* info) {
    if (!path.wide) return false;
    // No access asked for, and every kind of sharing: this works on a file another
    // program holds open. The backup flag lets a folder be opened too.
    const HANDLE handle = CreateFileW(path.wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia;
  BY_HANDLE_FILE_INFORMATION ib;
  return identify(a, &ia) && identify(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool IsRegularFile(const PathArgument& path) {
  struct _stat64 st;
  if (path.text == "-") return _fstat64(_fileno(stdout), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
  if (!path.wide) return false;
  return _wstat64(path.wide->c_str(), &st) != 0 ? errno == ENOENT : (st.st_mode & _S_IFMT) == _S_IFREG;
}

bool IsFolder(const PathArgument& path) {
  if (!path.wide) return false;
  // The C run-time's stat fails on a folder named with a separator at the end, but for a
  // drive's root (C:\).
  Utf16String name = *path.wide;
  while (name.size() > 1 && (name.back() == L'\\' || name.back() == L'/') && name[name.size() - 2] != L':') {
    name.pop_back();
  }
  struct _stat64 st;
  return _wstat64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFDIR);
}

int Open(const PathArgument& path, std::optional<PathArgument>* temporary, std::optional<PathArgument>* target,
         std::string* failedTemporary) {
  temporary->reset();
  target->reset();
  failedTemporary->clear();
  if (!path.wide) {
    errno = EINVAL;
    return -1;
  }
  const wchar_t* name = path.wide->c_str();
  struct _stat64 st;
  // A device (NUL, CON) is written as it is: there is no file to keep.
  if (_wstat64(name, &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG && !(st.st_mode & _S_IFDIR)) {
    return _wopen(name, _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const Utf16String temp = *path.wide + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(attempt) + L".tmp";
    const int fd = _wopen(reinterpret_cast<const wchar_t*>(temp.c_str()),
                          _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0 && errno != ENOENT) {
      *failedTemporary = path.text + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
      return -1;
    }
    if (fd < 0) return -1;
    *temporary = PathArgument{path.text + ".tmp", temp};
    *target = path;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool Replace(const PathArgument& temporary, const PathArgument& target) {
  if (MoveFileExW(temporary.wide->c_str(), target.wide->c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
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

bool Seek(int fd, std::int64_t offset) { return _lseeki64(fd, offset, SEEK_SET) == offset; }

std::int64_t Position(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }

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
