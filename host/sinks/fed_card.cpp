#include "fed_card.h"

#include <utility>

#include "interrupt.h"

namespace trelkin::host {

// While the device waits for frames, the decoder is asked again this often.
constexpr int kRoomWaitMs = 100;

FedCard::FedCard(const PcmLayout& layout, std::unique_ptr<CardDevice> device)
    : ring_(std::size_t{kRunAheadBlocks} * PlayerBlock(layout), layout.FrameBytes()),
      device_(std::move(device)),
      frameBytes_(layout.FrameBytes()) {}

FedCard::~FedCard() {
  // A device thread waiting for frames lets go at once, before the device closes.
  ring_.Hold(true);
  device_.reset();
}

bool FedCard::StartDevice(std::string* error) {
  if (started_) return true;
  started_ = device_->Start(ring_, error);
  return started_;
}

bool FedCard::DeviceFailed(std::string* error) const {
  std::string why;
  if (!started_ || paused_ || !device_->Failed(&why)) return false;
  if (error) *error = "cannot play: " + why;
  if (error) failureSaid_ = true;
  return true;
}

bool FedCard::HasRoom(std::size_t bytes, int waitMs) {
  return DeviceFailed(nullptr) || ring_.WaitForRoom(bytes, waitMs);
}

bool FedCard::Write(const unsigned char* pcm, std::size_t bytes, std::string* error) {
  if (paused_) Pause(false);
  if (DeviceFailed(error)) return false;
  // The plug-in records whole frames; a part of one would never fit the ring's frames.
  bytes -= bytes % frameBytes_;
  while (bytes > 0) {
    const std::size_t n = ring_.Push(pcm, bytes);
    pcm += n;
    bytes -= n;
    // The device starts with frames to take, and a write longer than the ring waits
    // for the device to take some.
    if (!StartDevice(error)) return false;
    // A signal ends the run: the loop says nothing more of the frames not queued.
    while (bytes > 0 && !ring_.WaitForRoom(bytes, kRoomWaitMs)) {
      if (DeviceFailed(error)) return false;
      if (InterruptSignal() != 0) return true;
    }
  }
  return true;
}

bool FedCard::Finish(std::string* error) {
  ring_.End();
  // Said already, by the write that met it.
  if (failureSaid_) return true;
  if (!started_ && ring_.Queued() == 0) return true;
  if (paused_) Pause(false);
  if (!StartDevice(error) || !device_->PlayOut(error)) return false;
  // The device ended early, before it had taken everything.
  if (!ring_.Finished() && InterruptSignal() == 0) {
    if (error) *error = "cannot play: the sound card stopped playing";
    return false;
  }
  return true;
}

void FedCard::Pause(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  ring_.Hold(paused);
  if (started_) device_->Pause(paused);
}

}  // namespace trelkin::host
