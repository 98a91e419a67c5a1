#pragma once
// The run-ahead between the decoder and the sound card: PCM bytes in order, written by
// the decode loop and taken by the card's own thread (PortAudio's callback, a test's
// clock) as the card needs them. Whole frames only, both ways.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace trelkin::host {

class PcmRing {
 public:
  // Room for capacityBytes (rounded down to whole frames of frameBytes).
  PcmRing(std::size_t capacityBytes, std::size_t frameBytes);
  PcmRing(const PcmRing&) = delete;
  PcmRing& operator=(const PcmRing&) = delete;

  std::size_t capacity() const { return data_.size(); }
  // Bytes written and not yet taken.
  std::size_t Queued() const;
  // Whether bytes more fit now, waiting up to waitMs for the card to make the room.
  bool WaitForRoom(std::size_t bytes, int waitMs);
  // Copies as much of pcm as fits; the bytes taken.
  std::size_t Push(const unsigned char* pcm, std::size_t bytes);
  // Forgets everything queued (a seek, a skip): what is written next is what comes next.
  void Drop();
  // No more is written: a Take finds the end instead of waiting.
  void End();
  // Whether End was called and everything before it has been taken.
  bool Finished() const;
  // While held (paused, closing), a Take gives what there is without waiting.
  void Hold(bool held);

  // The card's side: copies up to bytes into out, waiting up to waitMs for them while
  // the stream is neither ended nor held; the bytes copied (whole frames).
  std::size_t Take(unsigned char* out, std::size_t bytes, int waitMs);
  // How many bytes have been pushed in all, and how many times the queue was dropped.
  std::uint64_t pushed() const;
  std::uint64_t drops() const;
  // Waits until a drop has happened since drops() said seen; for a card driven by a
  // test, which must know that a key's seek is done before its clock moves.
  void WaitForDrop(std::uint64_t seen);

 private:
  std::size_t CopyOut(unsigned char* out, std::size_t bytes);  // with the lock held

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<unsigned char> data_;
  std::size_t frameBytes_;
  std::size_t head_ = 0;    // where the next byte is taken
  std::size_t queued_ = 0;
  bool ended_ = false;
  bool held_ = false;
  std::uint64_t pushed_ = 0;
  std::uint64_t drops_ = 0;
};

}  // namespace trelkin::host
