#pragma once
// A second thread for the dialog's tests, made with CreateThread: the Windows build's
// compiler (mingw-w64's win32 thread model) has no std::thread.

#include <windows.h>

#include <functional>

namespace trelkin::testing {

// Runs body on a thread of its own from construction on; the destructor waits for it.
class SideThread {
 public:
  explicit SideThread(std::function<void()> body);
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // False when Windows made no thread, and body will never run.
  bool started() const { return thread_ != nullptr; }
  // Waits until body has returned; at once when it never started or is already joined.
  void Join();

 private:
  static DWORD WINAPI Run(void* self);

  std::function<void()> body_;
  HANDLE thread_ = nullptr;
};

}  // namespace trelkin::testing
