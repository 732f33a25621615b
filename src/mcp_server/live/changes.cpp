/*
 * Raises a counter under a mutex and lets threads sleep until it passes a value they have already
 * seen.
 */
#include "mcp_server/live/changes.h"

namespace mcp_server::live {

void ChangeCounter::signal() {
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  changed_.notify_all();
}

std::uint64_t ChangeCounter::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool ChangeCounter::wait_past(std::uint64_t seen,
                              std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  ++waiting_;
  // The predicate is tested before the first sleep and after each wake, so a count already past
  // `seen` returns true at once.
  const bool moved = changed_.wait_until(lock, deadline, [&] { return count_ > seen; });
  --waiting_;
  return moved;
}

std::size_t ChangeCounter::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace mcp_server::live
