/*
 * Passes the object itself to CreateThread; Join keeps body_ alive until the thread ends.
 */
#include "side_thread.h"

#include <utility>

namespace trelkin::testing {

SideThread::SideThread(std::function<void()> body) : body_(std::move(body)) {
  thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

SideThread::~SideThread() { Join(); }

void SideThread::Join() {
  if (!thread_) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  // Makes the destructor's Join after an explicit one a no-op.
  thread_ = nullptr;
}

DWORD WINAPI SideThread::Run(void* self) {
  static_cast<SideThread*>(self)->body_();
  return 0;
}

}  // namespace trelkin::testing
