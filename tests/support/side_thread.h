#pragma once
// A second thread: trelkin-paced's interface thread beside its player thread, and the
// dialog tests' driver beside the dialog's own loop. The platform picks the
// implementation: the Windows build's compiler (mingw-w64's win32 thread model) has no
// std::thread.

#include <functional>
#include <memory>

namespace trelkin::testing {

// Runs body on a thread of its own from construction on; Join (or the destructor) waits
// for it to return.
class SideThread {
 public:
  explicit SideThread(std::function<void()> body);
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // False when no thread could be made, and body will never run.
  bool started() const;
  // Waits until body has returned; at once when it never started or is already joined.
  void Join();

 private:
  struct Thread;
  std::function<void()> body_;
  std::unique_ptr<Thread> thread_;
};

}  // namespace trelkin::testing
