// trelkin-held.so's way of holding a read in the middle: the plug-in's own objects, with
// the module-file backend wrapped (-Wl,--wrap) so that a test can stop a load inside
// DUMB's reader for as long as it likes, and make one fail outright.
// - A path that holds ".held." opens as usual, but the reader's first read after the
//   loader's look at the head waits on the FIFO of the same path plus ".gate": opening it
//   meets the test's open for writing (so the test knows the load is held), and the read
//   of a byte waits until the test writes one.
// - A path that holds ".throws." throws, as a fault below a slot would.
// Any other path is the plug-in's own backend, untouched.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

extern "C" std::FILE* __real__ZN7trelkin14OpenModuleFileEPKc(const char* path);

namespace {

struct HeldFile {
  std::FILE* file;
  std::string gate;
  int reads = 0;
};

void WaitAtTheGate(const std::string& gate) {
  const int fd = open(gate.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char byte;
  while (read(fd, &byte, 1) < 0) {
  }
  close(fd);
}

ssize_t Read(void* cookie, char* to, std::size_t n) {
  auto* held = static_cast<HeldFile*>(cookie);
  // The first read fills the loader's look at the head; the next comes from the reader.
  if (++held->reads == 2) WaitAtTheGate(held->gate);
  const std::size_t got = std::fread(to, 1, n, held->file);
  return std::ferror(held->file) ? -1 : static_cast<ssize_t>(got);
}

int Seek(void* cookie, off64_t* offset, int whence) {
  auto* held = static_cast<HeldFile*>(cookie);
  if (fseeko(held->file, *offset, whence) != 0) return -1;
  *offset = ftello(held->file);
  return 0;
}

int Close(void* cookie) {
  auto* held = static_cast<HeldFile*>(cookie);
  const int result = std::fclose(held->file);
  delete held;
  return result;
}

}  // namespace

extern "C" std::FILE* __wrap__ZN7trelkin14OpenModuleFileEPKc(const char* path) {
  if (std::strstr(path, ".throws.")) throw std::runtime_error("a fault below the slot");
  std::FILE* file = __real__ZN7trelkin14OpenModuleFileEPKc(path);
  if (!file || !std::strstr(path, ".held.")) return file;
  auto* held = new (std::nothrow) HeldFile{file, std::string(path) + ".gate"};
  std::FILE* wrapped = held ? fopencookie(held, "rb", {Read, nullptr, Seek, Close}) : nullptr;
  if (!wrapped) {
    delete held;
    std::fclose(file);
  }
  return wrapped;
}
