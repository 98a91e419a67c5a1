/*
 * Hands the SideThread itself to a CreateThread thread, so destruction must wait before body_
 * goes.
 */
#include <windows.h>

#include "support/side_thread.h"

namespace trelkin::testing {

struct SideThread::Thread {
  HANDLE handle = nullptr;
  static DWORD WINAPI Run(void* self) {
    static_cast<SideThread*>(self)->body_();
    return 0;
  }
};

SideThread::SideThread(std::function<void()> body) : body_(std::move(body)) {
  if (HANDLE h = CreateThread(nullptr, 0, &Thread::Run, this, 0, nullptr)) {
    // Run may already be executing, so it uses body_ and not thread_.
    thread_ = std::make_unique<Thread>();
    thread_->handle = h;
  }
}

SideThread::~SideThread() { Join(); }

bool SideThread::started() const { return thread_ != nullptr; }

void SideThread::Join() {
  if (thread_ && thread_->handle) {
    WaitForSingleObject(thread_->handle, INFINITE);
    CloseHandle(thread_->handle);
    // Keeps a second Join from using the closed handle.
    thread_->handle = nullptr;
  }
}

}  // namespace trelkin::testing
