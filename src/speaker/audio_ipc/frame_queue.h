// The bounded hand-off of frames from capture threads to the channel's worker:
// many senders offer without ever waiting; one receiver waits with a deadline.
//
// The queue is disconnected for senders once the receiver has gone (the worker
// ended), and for the receiver once the senders have gone and it is empty, so
// the worker still takes every frame accepted before the senders left.
//
// A sender wakes the receiver only once the receiver's wait is over (as many
// frames queued as it waits for), so filling a batch of four costs one wake, not four.
//
// Any thread; every call holds the queue's mutex only briefly.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "speaker/audio_ipc/frame.h"

namespace speaker::audio_ipc {

class FrameQueue {
 public:
  enum class Offer { accepted, full, disconnected };
  enum class Take { frame, timeout, disconnected };

  explicit FrameQueue(std::size_t capacity) : capacity_(capacity) {}

  // Takes `frame` when there is room; a refused frame is left untouched.
  Offer offer(AudioPcmFrame& frame);
  // Waits until `deadline` for a frame.
  Take take(AudioPcmFrame& out, std::chrono::steady_clock::time_point deadline);
  // Waits until `deadline` for `count` frames (less once the senders have gone),
  // then appends up to `count` queued frames to `out`, in order. Answers how many.
  std::size_t take_up_to(std::size_t count, std::vector<AudioPcmFrame>& out,
                         std::chrono::steady_clock::time_point deadline);

  // The senders have gone: the receiver drains what is left, then sees disconnection.
  void close_senders();
  // The receiver has gone: what is queued is dropped and senders see disconnection.
  void close_receiver();

  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<AudioPcmFrame> frames_;  // guarded by mutex_
  bool senders_closed_ = false;       // guarded by mutex_
  bool receiver_closed_ = false;      // guarded by mutex_
  std::size_t wanted_ = 0;            // frames the waiting receiver waits for; guarded by mutex_
};

}  // namespace speaker::audio_ipc
