// The bounded queue between the capture threads and the diarization worker:
// many producers offer without waiting, one consumer takes with a timeout.
// Order is kept. A producer waits at most for the few instructions another
// thread spends under the mutex moving one value in or out.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace speaker_diarization::detail {

enum class Offer { taken, full, closed };

template <class T>
struct Popped {
  enum class Kind { value, timeout, disconnected } kind = Kind::timeout;
  std::optional<T> value;
};

template <class T>
class FrameQueue {
 public:
  explicit FrameQueue(std::size_t capacity) : capacity_(capacity) {}

  // Puts `value` at the back unless the queue holds `capacity` values or has no
  // consumer any more; never waits.
  Offer try_push(T&& value) {
    {
      const std::lock_guard lock(mutex_);
      if (closed_ || senders_gone_) return Offer::closed;
      if (items_.size() >= capacity_) return Offer::full;
      items_.push_back(std::move(value));
    }
    ready_.notify_one();
    return Offer::taken;
  }

  // The front value; a timeout when none arrived within `timeout`; disconnected
  // once the senders are gone and nothing is left.
  Popped<T> pop_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool woke =
        ready_.wait_for(lock, timeout, [this] { return !items_.empty() || senders_gone_; });
    if (!items_.empty()) {
      Popped<T> out{Popped<T>::Kind::value, std::move(items_.front())};
      items_.pop_front();
      return out;
    }
    return {woke ? Popped<T>::Kind::disconnected : Popped<T>::Kind::timeout, std::nullopt};
  }

  // The consumer is gone: later offers answer `closed` and waiting values go.
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
  }

  // No value will be offered any more: the consumer drains what waits, then
  // sees `disconnected`.
  void disconnect_senders() {
    {
      const std::lock_guard lock(mutex_);
      senders_gone_ = true;
    }
    ready_.notify_all();
  }

  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;        // guarded by mutex_
  bool closed_ = false;        // guarded by mutex_
  bool senders_gone_ = false;  // guarded by mutex_
};

}  // namespace speaker_diarization::detail
