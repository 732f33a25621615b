/*
 * Decides a call by dropping the client's expired instants, then counting what is left.
 */
#include "mcp_server/http/rate_window.h"

namespace mcp_server::http {

bool RateTable::over_limit(std::string_view client_id, Instant now) {
  const std::lock_guard lock(mutex_);
  auto found = calls_.find(client_id);
  if (found == calls_.end())
    found = calls_.emplace(std::string(client_id), std::deque<Instant>{}).first;
  std::deque<Instant>& queue = found->second;
  while (!queue.empty() && now - queue.front() > rate_window) queue.pop_front();
  // With 59 instants queued the call is admitted as the 60th; with 60 it is refused.
  if (queue.size() >= rate_limit_calls) return true;
  queue.push_back(now);
  return false;
}

}  // namespace mcp_server::http
