// A change counter with waiters: every signal raises the count by one and wakes
// everyone waiting. Each waiter keeps the last count it has seen (a Watch) and
// waits for the count to move past it, so waiters follow the counter
// independently and a signal that lands between a waiter's look and its wait is
// never lost.
//
//   Watch watch(counter);
//   for (;;) {
//     watch.mark_seen();           // before reading what the signal is about
//     if (read_something()) break;
//     if (!watch.wait_until(deadline)) break;  // the deadline passed
//   }
//
// Threads: any. The counter's mutex is held only to read or raise the count;
// signal() never blocks for long. wait_until() blocks the calling thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace mcp_server::live {

class ChangeCounter {
 public:
  // Raises the count and wakes every waiter.
  void signal();
  std::uint64_t count() const;
  // Waits until the count is above `seen` (true) or `deadline` passes (false).
  bool wait_past(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const;
  // How many threads are inside wait_past() right now.
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t count_ = 0;          // guarded by mutex_
  mutable std::size_t waiting_ = 0;  // guarded by mutex_
};

// One waiter's view of a counter.
class Watch {
 public:
  explicit Watch(const ChangeCounter& counter) : counter_(counter), seen_(counter.count()) {}
  // Takes the present count as seen.
  void mark_seen() { seen_ = counter_.count(); }
  // Waits for a count past the seen one; false when the deadline passed first.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const {
    return counter_.wait_past(seen_, deadline);
  }

 private:
  const ChangeCounter& counter_;
  std::uint64_t seen_;
};

}  // namespace mcp_server::live
