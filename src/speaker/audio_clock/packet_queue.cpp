/*
 * Passes packets from one producer to a consumer through a ring, while a second ring carries
 * emptied buffers back for reuse. Each index is written by one side only, and its release store
 * publishes the slot to the other side's acquire load. The state leaves open once, to closed or
 * saturated, and nothing here reopens it.
 */
#include "speaker/audio_clock/packet_queue.h"

#include <chrono>

namespace speaker::audio_clock {
namespace {

// Longest wait before the consumer looks at the ring and the state again.
constexpr auto pop_poll = std::chrono::milliseconds(50);
constexpr std::uint8_t open_state = 0;
constexpr std::uint8_t closed_state = 1;
constexpr std::uint8_t saturated_state = 2;

}  // namespace

std::string_view name(AudioPacketPushResult result) {
  switch (result) {
    case AudioPacketPushResult::Accepted:
      return "Accepted";
    case AudioPacketPushResult::Closed:
      return "Closed";
    case AudioPacketPushResult::Saturated:
      return "Saturated";
  }
  return "Closed";
}

// One slot always stays empty, so a full ring differs from an empty one: capacity 4 needs 5 slots.
// The spares ring then has 8 slots, 7 of them filled.
AudioPacketQueue::AudioPacketQueue(std::size_t capacity, std::size_t buffer_samples)
    : capacity_(capacity),
      buffer_samples_(buffer_samples),
      slots_(capacity + 1),
      spares_(capacity + 4) {
  // Every packet in the queue, the one the consumer holds and the one the
  // producer fills can each have a buffer without a new allocation.
  for (std::size_t i = 0; i + 1 < spares_.size(); ++i) {
    spares_[i].reserve(buffer_samples_);
  }
  spare_tail_.store(spares_.size() - 1);
}

AudioPacketPushResult AudioPacketQueue::try_push(AudioPacket packet) noexcept {
  if (closed_.load() || state_.load() != open_state) return AudioPacketPushResult::Closed;
  // Counted before the packet becomes visible, so the consumer's decrement cannot come first and
  // wrap below zero.
  depth_.fetch_add(1);
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t next = (tail + 1) % slots_.size();
  if (next == head_.load(std::memory_order_acquire)) {
    depth_.fetch_sub(1);
    std::uint8_t expected = open_state;
    // Only the push that changes the state reports Saturated; later ones get Closed.
    if (state_.compare_exchange_strong(expected, saturated_state)) {
      ready_.release();  // the consumer notices the state without waiting out its poll
      return AudioPacketPushResult::Saturated;
    }
    return AudioPacketPushResult::Closed;
  }
  slots_[tail] = std::move(packet);
  tail_.store(next, std::memory_order_release);
  ready_.release();
  return AudioPacketPushResult::Accepted;
}

std::optional<AudioPacket> AudioPacketQueue::wait_pop() {
  std::lock_guard lock(rx_);
  for (;;) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    // Checked before the state, so packets already queued are still delivered after a close or
    // saturation.
    if (head != tail_.load(std::memory_order_acquire)) {
      AudioPacket packet = std::move(slots_[head]);
      slots_[head] = AudioPacket{};
      head_.store((head + 1) % slots_.size(), std::memory_order_release);
      depth_.fetch_sub(1);
      return packet;
    }
    if (state_.load() != open_state) return std::nullopt;
    (void)ready_.try_acquire_for(pop_poll);
  }
}

void AudioPacketQueue::close() noexcept {
  closed_.store(true);
  {
    std::lock_guard lock(state_lock_);
    // The exchange succeeds only from open, so a saturated queue keeps that state.
    std::uint8_t expected = open_state;
    state_.compare_exchange_strong(expected, closed_state);
  }
  ready_.release();
}

void AudioPacketQueue::mark_saturated() noexcept {
  std::uint8_t expected = open_state;
  state_.compare_exchange_strong(expected, saturated_state);
  ready_.release();
}

std::vector<float> AudioPacketQueue::take_buffer() noexcept {
  const std::size_t head = spare_head_.load(std::memory_order_relaxed);
  if (head == spare_tail_.load(std::memory_order_acquire)) {
    std::vector<float> fresh;
    fresh.reserve(buffer_samples_);
    return fresh;
  }
  std::vector<float> buffer = std::move(spares_[head]);
  spare_head_.store((head + 1) % spares_.size(), std::memory_order_release);
  // Drops the old samples but keeps the capacity, which is the point of recycling.
  buffer.clear();
  return buffer;
}

void AudioPacketQueue::recycle(std::vector<float> buffer) noexcept {
  // A buffer without storage, such as a moved-from one, would make the producer allocate again.
  if (buffer.capacity() == 0) return;
  const std::size_t tail = spare_tail_.load(std::memory_order_relaxed);
  const std::size_t next = (tail + 1) % spares_.size();
  if (next == spare_head_.load(std::memory_order_acquire)) return;  // enough spares
  spares_[tail] = std::move(buffer);
  spare_tail_.store(next, std::memory_order_release);
}

}  // namespace speaker::audio_clock
