/*
 * Keeps the running compactions in a map and lets callers wait for entries to go. Each successful
 * begin() needs a finish(), or the chat stays taken and waiters use up their limits.
 */
#include "lumivar/term/compactions.h"

namespace lumivar::compact {

StopFlag Compactions::begin(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  if (running_.contains(session_id)) return nullptr;
  StopFlag flag = std::make_shared<std::atomic<bool>>(false);
  running_.emplace(session_id, flag);
  return flag;
}

void Compactions::finish(std::string_view session_id) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = running_.find(session_id); it != running_.end()) running_.erase(it);
  }
  // Wakes all, as waiters may want different chats; each rechecks its own condition.
  finished_.notify_all();
}

bool Compactions::wait_free(std::string_view session_id, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return finished_.wait_for(lock, limit, [&] { return !running_.contains(session_id); });
}

void Compactions::stop_all(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  for (auto& [id, flag] : running_) flag->store(true);
  // The wait releases the mutex, which finish() needs to remove entries.
  finished_.wait_for(lock, limit, [&] { return running_.empty(); });
}

}  // namespace lumivar::compact
