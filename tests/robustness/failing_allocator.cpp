// malloc, calloc and realloc for this program and every library it loads, the plug-in,
// its DUMB and the C++ runtime's operator new among them: C's own, until one chosen
// allocation is told to fail. Defined in the program, they come before the C library's in
// the dynamic linker's lookup; free stays the C library's, which takes what these give.

#include <errno.h>
#include <stddef.h>

#include "failing_allocator.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace trelkin::testing {
namespace {

// Plain words, never objects with constructors: the C library allocates before main.
bool counting = false;
long long counted = 0;
long long failAt = 0;  // the number of the allocation that fails; 0: none

bool Fails() {
  if (!counting) return false;
  ++counted;
  if (counted != failAt) return false;
  errno = ENOMEM;
  return true;
}

}  // namespace

void StartCounting(long long failingAllocation) {
  counted = 0;
  failAt = failingAllocation;
  counting = true;
}

long long Counted() { return counted; }

long long StopCounting() {
  counting = false;
  return counted;
}

}  // namespace trelkin::testing

extern "C" {

void* malloc(size_t size) { return trelkin::testing::Fails() ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
  return trelkin::testing::Fails() ? nullptr : __libc_calloc(count, size);
}

// A realloc to size 0 frees, and is not an allocation that can fail.
void* realloc(void* block, size_t size) {
  if (block && size == 0) return __libc_realloc(block, size);
  return trelkin::testing::Fails() ? nullptr : __libc_realloc(block, size);
}

}  // extern "C"
