#include "speaker/audio_ipc/frame_queue.h"

#include <utility>

namespace speaker::audio_ipc {

FrameQueue::Offer FrameQueue::offer(AudioPcmFrame& frame) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return Offer::disconnected;
    if (frames_.size() >= capacity_) return Offer::full;
    frames_.push_back(std::move(frame));
  }
  arrived_.notify_one();
  return Offer::accepted;
}

FrameQueue::Take FrameQueue::take(AudioPcmFrame& out,
                                  std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  arrived_.wait_until(lock, deadline, [this] { return !frames_.empty() || senders_closed_; });
  if (!frames_.empty()) {
    out = std::move(frames_.front());
    frames_.pop_front();
    return Take::frame;
  }
  return senders_closed_ ? Take::disconnected : Take::timeout;
}

void FrameQueue::close_senders() {
  {
    std::lock_guard lock(mutex_);
    senders_closed_ = true;
  }
  arrived_.notify_all();
}

void FrameQueue::close_receiver() {
  std::deque<AudioPcmFrame> dropped;
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  dropped.swap(frames_);
}

}  // namespace speaker::audio_ipc
