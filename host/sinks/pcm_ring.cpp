/*
 * Keeps PCM in a fixed circular buffer between a writing thread and a reading one. Push adds
 * behind the queued bytes and Take removes from head_; the write position is worked out from head_
 * and queued_, so the two can't disagree. One mutex guards the changing state, and one condition
 * variable serves writer and reader alike, hence notify_all and a fresh test after each wake-up.
 */
#include "pcm_ring.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace trelkin::host {

// At least one frame is kept, so the modulo by data_.size() never divides by zero: with 4-byte
// frames, 10 bytes give 8 and 3 give 4. frameBytes must not be 0.
PcmRing::PcmRing(std::size_t capacityBytes, std::size_t frameBytes)
    : data_(std::max<std::size_t>(capacityBytes / frameBytes, 1) * frameBytes), frameBytes_(frameBytes) {}

std::size_t PcmRing::Queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queued_;
}

bool PcmRing::WaitForRoom(std::size_t bytes, int waitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A request larger than the ring is met once the ring is empty; uncapped, it could never be.
  return changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [&] { return data_.size() - queued_ >= std::min(bytes, data_.size()); });
}

std::size_t PcmRing::Push(const unsigned char* pcm, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t n = std::min(bytes, data_.size() - queued_) / frameBytes_ * frameBytes_;
  std::size_t tail = (head_ + queued_) % data_.size();
  for (std::size_t done = 0; done < n;) {
    // Two runs at most: in a 16-byte ring with tail 12, 8 bytes go as 4 at the end and 4 at the
    // start.
    const std::size_t run = std::min(n - done, data_.size() - tail);
    std::memcpy(data_.data() + tail, pcm + done, run);
    done += run;
    tail = (tail + run) % data_.size();
  }
  queued_ += n;
  pushed_ += n;
  if (n > 0) changed_.notify_all();
  return n;
}

void PcmRing::Drop() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = 0;
  queued_ = 0;
  ++drops_;
  changed_.notify_all();
}

void PcmRing::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool PcmRing::Finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_ && queued_ == 0;
}

void PcmRing::Hold(bool held) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = held;
  changed_.notify_all();
}

std::size_t PcmRing::CopyOut(unsigned char* out, std::size_t bytes) {
  const std::size_t n = std::min(bytes, queued_) / frameBytes_ * frameBytes_;
  for (std::size_t done = 0; done < n;) {
    const std::size_t run = std::min(n - done, data_.size() - head_);
    std::memcpy(out + done, data_.data() + head_, run);
    done += run;
    head_ = (head_ + run) % data_.size();
  }
  queued_ -= n;
  if (n > 0) changed_.notify_all();
  return n;
}

std::size_t PcmRing::Take(unsigned char* out, std::size_t bytes, int waitMs) {
  // One deadline for the whole call, so wake-ups that bring too little don't extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t done = CopyOut(out, bytes);
  // A short wait covers the moment between a drop and the decoder's next block, or
  // between two files; the card plays silence only for a stall longer than the wait.
  while (bytes - done >= frameBytes_ && !ended_ && !held_) {
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      done += CopyOut(out + done, bytes - done);
      break;
    }
    // Copying before the loop tests ended_ again picks up frames pushed just before End.
    done += CopyOut(out + done, bytes - done);
  }
  return done;
}

std::uint64_t PcmRing::pushed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pushed_;
}

std::uint64_t PcmRing::drops() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return drops_;
}

void PcmRing::WaitForDrop(std::uint64_t seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Comparing counts means a drop made before this call isn't missed.
  changed_.wait(lock, [&] { return drops_ != seen; });
}

}  // namespace trelkin::host
