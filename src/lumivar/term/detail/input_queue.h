// The unbounded queue between a tab's callers and its writer thread. Senders
// never wait; the writer takes byte blocks in order until the queue is closed
// and drained. Once the writer has gone (a failed write), pushes fail.
//
// Threads: any; one mutex guards everything.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace lumivar::term::detail {

class InputQueue {
 public:
  // False when the writer has gone.
  bool push(std::string bytes) {
    {
      std::lock_guard lock(mutex_);
      if (writer_gone_ || closed_) return false;
      items_.push_back(std::move(bytes));
    }
    ready_.notify_one();
    return true;
  }
  // The sending end is dropped: the writer ends after what is queued.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }
  // Writer side: the next block, or none once closed and drained.
  std::optional<std::string> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    std::string front = std::move(items_.front());
    items_.pop_front();
    return front;
  }
  // Writer side: it stops receiving.
  void writer_gone() {
    std::lock_guard lock(mutex_);
    writer_gone_ = true;
    items_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> items_;  // guarded by mutex_
  bool closed_ = false;            // guarded by mutex_
  bool writer_gone_ = false;       // guarded by mutex_
};

}  // namespace lumivar::term::detail
