/*
 * Passes frames from senders to one receiver under a single mutex. `wanted_` tells senders how
 * many frames the sleeping receiver needs, and the two closed flags tell each side that the other
 * has gone.
 */
#include "speaker/audio_ipc/frame_queue.h"

#include <algorithm>
#include <utility>

namespace speaker::audio_ipc {

FrameQueue::Offer FrameQueue::offer(AudioPcmFrame& frame) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return Offer::disconnected;
    if (frames_.size() >= capacity_) return Offer::full;
    frames_.push_back(std::move(frame));
    // While the receiver waits for three frames, the first two wake nobody and the third does.
    // With no one waiting `wanted_` is 0 and no wake is sent.
    wake = wanted_ > 0 && frames_.size() >= wanted_;
  }
  if (wake) arrived_.notify_one();
  return Offer::accepted;
}

FrameQueue::Take FrameQueue::take(AudioPcmFrame& out,
                                  std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  wanted_ = 1;
  arrived_.wait_until(lock, deadline, [this] { return !frames_.empty() || senders_closed_; });
  wanted_ = 0;
  // Frames come before the closed flag, so disconnection is reported only once the queue is empty.
  if (!frames_.empty()) {
    out = std::move(frames_.front());
    frames_.pop_front();
    return Take::frame;
  }
  return senders_closed_ ? Take::disconnected : Take::timeout;
}

std::size_t FrameQueue::take_up_to(std::size_t count, std::vector<AudioPcmFrame>& out,
                                   std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  wanted_ = count;
  arrived_.wait_until(lock, deadline,
                      [this, count] { return frames_.size() >= count || senders_closed_; });
  wanted_ = 0;
  const std::size_t taken = std::min(count, frames_.size());
  for (std::size_t i = 0; i < taken; ++i) {
    out.push_back(std::move(frames_.front()));
    frames_.pop_front();
  }
  return taken;
}

void FrameQueue::close_senders() {
  {
    std::lock_guard lock(mutex_);
    senders_closed_ = true;
  }
  arrived_.notify_all();
}

void FrameQueue::close_receiver() {
  // Declared before the lock, hence destroyed after it: the frames' memory is freed with the mutex
  // released.
  std::deque<AudioPcmFrame> dropped;
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  dropped.swap(frames_);
}

}  // namespace speaker::audio_ipc
