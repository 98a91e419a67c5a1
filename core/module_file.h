#pragma once
// Opening a module file for DUMB's readers. The platform picks the implementation.

#include <cstdio>

namespace trelkin {

// Opens the file at path (8-bit, as DUMB takes it) for binary reading; nullptr when it
// can't be opened or isn't a regular file. A FIFO, a device or a socket is refused
// without waiting on it: opening a FIFO would block until some writer came.
std::FILE* OpenModuleFile(const char* path);

}  // namespace trelkin
