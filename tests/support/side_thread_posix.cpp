/*
 * Runs the body on a std::thread that reads body_ through this, so destruction joins first.
 */
#include <system_error>
#include <thread>

#include "support/side_thread.h"

namespace trelkin::testing {

struct SideThread::Thread {
  std::thread thread;
};

SideThread::SideThread(std::function<void()> body) : body_(std::move(body)) {
  try {
    thread_ = std::make_unique<Thread>(Thread{std::thread([this] { body_(); })});
  } catch (const std::system_error&) {
    thread_.reset();
  }
}

SideThread::~SideThread() { Join(); }

bool SideThread::started() const { return thread_ != nullptr; }

void SideThread::Join() {
  // joinable() is false after a join, and a second join() would throw.
  if (thread_ && thread_->thread.joinable()) thread_->thread.join();
}

}  // namespace trelkin::testing
