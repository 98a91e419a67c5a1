#pragma once
// The file operations render's outputs are built on, one implementation per system.
// Descriptors are the C run-time's on both, so that the formats share their code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform.h"

namespace trelkin::host::output_file {

// Whether both paths name one existing file (through links, or spelled differently):
// the same device and inode, or on Windows the same volume and file ID.
bool SameFile(const PathArgument& a, const PathArgument& b);
// Whether what is written to path ("-": standard output) ends up in a regular file,
// existing or to be made, which a stream without end would fill.
bool IsRegularFile(const PathArgument& path);
// Whether path names an existing folder.
bool IsFolder(const PathArgument& path);
// Opens path for writing, or -1 with errno set. Where path is, or will be, a regular
// file, a new temporary file beside it is opened instead (temporary is set), so that
// the file named stays as it was until Replace puts the finished one in its place. A
// device or a FIFO is opened as it is. When the temporary file is what could not be
// made, *failedTemporary names it (for messages; empty otherwise).
int Open(const PathArgument& path, std::optional<PathArgument>* temporary, std::optional<PathArgument>* target,
         std::string* failedTemporary);
// Renames the finished temporary file over the target in one step; false with errno set.
bool Replace(const PathArgument& temporary, const PathArgument& target);
// Standard output, as a descriptor that takes bytes unchanged.
int StandardOutput();
// Where the next write goes, if later on bytes can be rewritten in place: a regular file
// written at a position rather than appended to. -1 when they can't (a pipe, a device,
// a file known to append).
std::int64_t RewritablePosition(int fd);
// Finds out whether a descriptor appends though it can't be seen to (under Wine, a
// parent's ">>" gives a handle with full access to a Unix file opened with O_APPEND):
// byte, a copy of the one at offset at, is written there again. In place it changes
// nothing; appended, it lands at the end, so it must be the stream's next byte as well.
// false when the byte could not be written at all. The position is kept. On Linux it
// writes nothing: there the descriptor's flags tell.
bool ProbeAppending(int fd, std::int64_t at, unsigned char byte, bool* appended);
// Moves the position to offset, or tells where it is (-1 on failure): for an encoder
// that goes back to complete its header.
bool Seek(int fd, std::int64_t offset);
std::int64_t Position(int fd);
// Writes some of the bytes: how many, or -1 with errno set.
long WriteSome(int fd, const void* data, std::size_t bytes);
// Writes all the bytes at offset; false with errno set. It may move the position, so it
// comes after the last ordinary write (or the position is put back).
bool WriteAt(int fd, std::int64_t offset, const void* data, std::size_t bytes);
// false with errno set: a full disk or a network file system may report a lost write
// only here.
bool Close(int fd);
// Deletes the file; a failure is not reported, as there is nothing more to be done.
void Remove(const PathArgument& path);

}  // namespace trelkin::host::output_file
