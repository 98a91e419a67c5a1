#pragma once
// The sound card as play writes to it, over any device that takes its frames at its own
// pace: the decode loop's blocks run ahead into a ring of the card's own, and the device
// (PortAudio's callback, or a test's clock) takes from the ring as it plays. A seek
// drops the ring, so what still sounds of the old position is only what the device
// itself holds: its latency.

#include <cstdint>
#include <memory>
#include <string>

#include "pcm_layout.h"
#include "pcm_ring.h"
#include "sound_card.h"

namespace trelkin::host {

// The device side of a card: opened already, it takes frames from the ring once started.
class CardDevice {
 public:
  virtual ~CardDevice() = default;
  // Starts taking from the ring, which outlives the device; false with a one-line reason.
  virtual bool Start(PcmRing& ring, std::string* error) = 0;
  // Stops taking, what the device holds playing out, or takes again.
  virtual void Pause(bool paused) = 0;
  // Once the ring has finished: waits until the device has played all it took; false
  // with a one-line reason.
  virtual bool PlayOut(std::string* error) = 0;
  // The frames the device holds between taking them and their sound: what still plays
  // of the old position after a seek.
  virtual std::uint32_t latencyFrames() const = 0;
  // Whether the device, started and not paused, stopped taking frames before the ring
  // finished (a write to it failed); then why, in one line.
  virtual bool Failed(std::string* /*why*/) const { return false; }
};

// How far the decoder runs ahead of the device: a few of the player's blocks, so that
// a slow block never leaves the device without frames.
inline constexpr std::uint32_t kRunAheadBlocks = 4;

class FedCard final : public SoundCard {
 public:
  FedCard(const PcmLayout& layout, std::unique_ptr<CardDevice> device);
  ~FedCard() override;

  // As a sink: Write queues into the ring, the device started at the first block;
  // HasRoom says whether a block fits; Flush drops the ring; Finish lets the ring run
  // dry and the device play out.
  bool Write(const unsigned char* pcm, std::size_t bytes, std::string* error) override;
  bool Finish(std::string* error) override;
  void Pause(bool paused) override;
  void Flush() override { ring_.Drop(); }
  // A device that failed has room: the write then says why.
  bool HasRoom(std::size_t bytes, int waitMs) override;
  std::size_t QueuedBytes() const override { return ring_.Queued(); }
  std::uint32_t latencyFrames() const override { return device_->latencyFrames(); }

  PcmRing& ring() { return ring_; }
  const CardDevice& device() const { return *device_; }

 private:
  bool StartDevice(std::string* error);
  // Whether the device failed, with the reason in *error.
  bool DeviceFailed(std::string* error) const;

  PcmRing ring_;  // first: it outlives the device, whose thread takes from it
  std::unique_ptr<CardDevice> device_;
  std::size_t frameBytes_;
  bool started_ = false;
  bool paused_ = false;
  mutable bool failureSaid_ = false;  // a device's failure is said once
};

}  // namespace trelkin::host
