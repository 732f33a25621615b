// The lock-free hand-off of system-audio samples from the sound server's event
// thread (one producer) to the capture task (one consumer): a ring of mono float
// samples, allocated once. Positions run modulo twice the capacity, so a full
// ring and an empty one differ.
//
// push() only on the producer's thread, pop() and size() only on the
// consumer's; neither waits, locks or allocates.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

namespace speaker::system_input {

class SampleRing {
 public:
  static constexpr std::size_t default_capacity = 131072;

  explicit SampleRing(std::size_t capacity = default_capacity);

  std::size_t capacity() const { return capacity_; }
  // Appends as many samples as fit, in order; returns how many did.
  std::size_t push(std::span<const float> samples) noexcept;
  // Moves up to out.size() samples out, oldest first; returns how many.
  std::size_t pop(std::span<float> out) noexcept;
  // Samples waiting (consumer side).
  std::size_t size() const noexcept;

 private:
  std::size_t distance(std::size_t from, std::size_t to) const noexcept;
  std::size_t advance(std::size_t position, std::size_t by) const noexcept;

  std::size_t capacity_;
  std::unique_ptr<float[]> buffer_;
  alignas(64) std::atomic<std::size_t> write_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace speaker::system_input
