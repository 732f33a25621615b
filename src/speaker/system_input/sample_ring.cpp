/*
 * Copies samples through a fixed buffer using two positions, each stored by one side only. push()
 * and pop() mirror each other: load the other side's position with acquire, copy in up to two
 * runs, then store their own with release. That store must follow the copy, since it hands over
 * the samples or the freed room.
 */
#include "speaker/system_input/sample_ring.h"

#include <algorithm>

namespace speaker::system_input {

// At least 1, so the remainders by capacity_ never divide by zero.
SampleRing::SampleRing(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      buffer_(std::make_unique<float[]>(capacity_)) {}

// With capacity 4, positions run 0 to 7: from 6 to 1 is 1 + 8 - 6 = 3 samples.
std::size_t SampleRing::distance(std::size_t from, std::size_t to) const noexcept {
  return to >= from ? to - from : to + 2 * capacity_ - from;
}

// One subtraction is enough because callers advance by at most the capacity.
std::size_t SampleRing::advance(std::size_t position, std::size_t by) const noexcept {
  position += by;
  return position >= 2 * capacity_ ? position - 2 * capacity_ : position;
}

std::size_t SampleRing::push(std::span<const float> samples) noexcept {
  const std::size_t write = write_.load(std::memory_order_relaxed);
  const std::size_t read = read_.load(std::memory_order_acquire);
  const std::size_t count = std::min(samples.size(), capacity_ - distance(read, write));
  const std::size_t index = write % capacity_;
  // With capacity 4, write 7 and count 3, one sample goes to index 3 and two to the start.
  const std::size_t first = std::min(count, capacity_ - index);
  std::copy_n(samples.begin(), first, buffer_.get() + index);
  std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), count - first, buffer_.get());
  write_.store(advance(write, count), std::memory_order_release);
  return count;
}

std::size_t SampleRing::pop(std::span<float> out) noexcept {
  const std::size_t read = read_.load(std::memory_order_relaxed);
  const std::size_t write = write_.load(std::memory_order_acquire);
  const std::size_t count = std::min(out.size(), distance(read, write));
  const std::size_t index = read % capacity_;
  const std::size_t first = std::min(count, capacity_ - index);
  std::copy_n(buffer_.get() + index, first, out.begin());
  std::copy_n(buffer_.get(), count - first, out.begin() + static_cast<std::ptrdiff_t>(first));
  read_.store(advance(read, count), std::memory_order_release);
  return count;
}

std::size_t SampleRing::size() const noexcept {
  return distance(read_.load(std::memory_order_relaxed), write_.load(std::memory_order_acquire));
}

}  // namespace speaker::system_input
