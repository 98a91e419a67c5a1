#pragma once
// GoogleTest's own customisation header, found before its empty default in the Windows
// build (tests/CMakeLists.txt). That build's compiler, mingw-w64 with the win32 thread
// model, has no std::mutex or std::condition_variable, on which GoogleTest builds
// Notification; everything else it needs on Windows it builds on critical sections and
// Windows' thread-local storage. Notification only lets GoogleTest's thread helper hold
// a new thread back until released, which GoogleTest's own tests use and ours never do,
// so a flag that the waiting thread spins on does.

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  // Releases every thread that waits, or will wait, on this notification.
  void Notify() { notified_.store(true, std::memory_order_release); }
  // Returns once Notify has been called.
  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
