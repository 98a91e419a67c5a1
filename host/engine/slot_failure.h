#pragma once
// Why a slot failed, where its result can't say. The plug-in answers only yes or no, but
// C's allocator sets errno to ENOMEM when it fails: a call that fails with errno there
// ran out of memory, which no look at the file would explain.

#include <cerrno>

namespace trelkin::host {

inline constexpr const char* kOutOfMemory = "out of memory";

// The slot call's result, the call made with errno cleared; *outOfMemory tells whether
// an allocation failed in it.
template <typename Call>
auto Watched(bool* outOfMemory, Call call) {
  errno = 0;
  const auto result = call();
  *outOfMemory = errno == ENOMEM;
  return result;
}

}  // namespace trelkin::host
