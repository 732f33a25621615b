// The bounded hand-off of 16 kHz microphone packets from a capture path (an
// audio callback or an engine thread) to the microphone's voice-activity
// thread.
//
// States: open, closed, saturated; once left, open never comes back. A push
// into a full queue does not wait and does not drop quietly: it moves the queue
// to saturated, which ends the capture attempt so that it can be rebuilt. close()
// keeps a saturated queue saturated (the attempt then reports the overflow).
// Packets already queued are still delivered after the queue left open; only an
// empty queue that is not open ends the consumer.
//
// Threads: one producer at a time (try_push never locks, waits or allocates),
// one consumer (wait_pop, which waits at most 50 ms per look at the state), and
// close() from any thread. The consumer may hand a packet's sample buffer back
// with recycle(); take_buffer() gives the producer such a buffer, so a producer
// that fills recycled buffers allocates nothing once the queue has warmed up.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string_view>
#include <vector>

namespace speaker::audio_clock {

struct AudioPacket {
  std::vector<float> samples;  // mono, 16 kHz, not clamped
  std::int64_t captured_at_ms = 0;
};

enum class AudioPacketPushResult : std::uint8_t { Accepted, Closed, Saturated };

// "Accepted", "Closed", "Saturated".
std::string_view name(AudioPacketPushResult result);

enum class QueueState : std::uint8_t { open = 0, closed = 1, saturated = 2 };

class AudioPacketQueue {
 public:
  // Room for `capacity` packets; buffers for them (and two more) are made now
  // with room for `buffer_samples` samples each.
  explicit AudioPacketQueue(std::size_t capacity, std::size_t buffer_samples = 2048);
  AudioPacketQueue(const AudioPacketQueue&) = delete;
  AudioPacketQueue& operator=(const AudioPacketQueue&) = delete;

  static std::shared_ptr<AudioPacketQueue> create(std::size_t capacity) {
    return std::make_shared<AudioPacketQueue>(capacity);
  }

  AudioPacketPushResult try_push(AudioPacket packet) noexcept;
  // The next packet, waiting for one while the queue is open; nothing once the
  // queue is empty and not open.
  std::optional<AudioPacket> wait_pop();
  // Idempotent; any thread.
  void close() noexcept;

  QueueState state() const noexcept { return static_cast<QueueState>(state_.load()); }
  bool is_open() const noexcept { return state() == QueueState::open; }
  bool is_saturated() const noexcept { return state() == QueueState::saturated; }
  // Packets accepted and not yet popped.
  std::size_t depth() const noexcept { return depth_.load(); }
  std::size_t capacity() const noexcept { return capacity_; }
  // Moves the state from open to saturated (an engine's integrity failure);
  // other states are left alone.
  void mark_saturated() noexcept;

  // An empty buffer with capacity, from those handed back; a new one when none
  // is waiting. Producer side.
  std::vector<float> take_buffer() noexcept;
  // Hands a used buffer back. Consumer side.
  void recycle(std::vector<float> buffer) noexcept;

 private:
  std::size_t capacity_;
  std::size_t buffer_samples_;
  // Single-producer single-consumer ring of capacity_ + 1 slots.
  std::vector<AudioPacket> slots_;
  std::atomic<std::size_t> head_{0};  // next slot to pop (consumer)
  std::atomic<std::size_t> tail_{0};  // next slot to fill (producer)
  std::counting_semaphore<1 << 20> ready_{0};
  std::mutex rx_;  // one consumer at a time
  std::mutex state_lock_;
  std::atomic<std::size_t> depth_{0};
  std::atomic<bool> closed_{false};
  std::atomic<std::uint8_t> state_{0};

  // Ring of spare buffers going back from the consumer to the producer.
  std::vector<std::vector<float>> spares_;
  std::atomic<std::size_t> spare_head_{0};
  std::atomic<std::size_t> spare_tail_{0};
};

}  // namespace speaker::audio_clock
