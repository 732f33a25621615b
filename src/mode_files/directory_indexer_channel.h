// The bounded channel between the folder indexer's prepare workers and its
// writer thread: messages (the file's index and its result) queue up to a fixed
// capacity, senders wait while it is full, and the receiver reads until every
// sender has gone. Closing it (the receiver stopped) makes every waiting and
// later send fail at once, so the workers end.
// Threads: any number of senders and one receiver.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace mode_files::directory_indexer::detail {

template <class T>
class ResultChannel {
 public:
  explicit ResultChannel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void drop_sender() {
    std::lock_guard lock(mutex_);
    --senders_;
    readable_.notify_all();
  }

  // Waits for room; false once the channel is closed.
  bool send(std::size_t index, T value) {
    std::unique_lock lock(mutex_);
    writable_.wait(lock, [&] { return closed_ || queue_.size() < capacity_; });
    if (closed_) return false;
    queue_.emplace_back(index, std::move(value));
    readable_.notify_one();
    return true;
  }

  // The next message; none once the queue is empty and no sender is left.
  std::optional<std::pair<std::size_t, T>> receive() {
    std::unique_lock lock(mutex_);
    readable_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    if (queue_.empty()) return std::nullopt;
    std::pair<std::size_t, T> out = std::move(queue_.front());
    queue_.pop_front();
    writable_.notify_one();
    return out;
  }

  // The next message if one is queued now.
  std::optional<std::pair<std::size_t, T>> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    std::pair<std::size_t, T> out = std::move(queue_.front());
    queue_.pop_front();
    writable_.notify_one();
    return out;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
    writable_.notify_all();
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable readable_;
  std::condition_variable writable_;
  std::deque<std::pair<std::size_t, T>> queue_;  // guarded by mutex_
  std::size_t senders_ = 0;                      // guarded by mutex_
  bool closed_ = false;                          // guarded by mutex_
};

}  // namespace mode_files::directory_indexer::detail
