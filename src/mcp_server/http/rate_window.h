// The guard's rate window (step 7): each client is admitted at most 60 times in
// any 60-second window. Times are the caller's monotonic instants, so tests pass
// their own. A refused call is not recorded; a call exactly 60 s old still
// counts. One table per server start; queues are never removed while it lives.
//
// Threads: any; one internal mutex, held only for one queue update, never across
// a wait.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace mcp_server::http {

inline constexpr std::size_t rate_limit_calls = 60;
inline constexpr std::chrono::seconds rate_window = std::chrono::seconds(60);

class RateTable {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // True when `client_id` already has 60 admitted calls within the window
  // ending at `now` (refuse; nothing recorded); otherwise records `now` and
  // answers false.
  bool over_limit(std::string_view client_id, Instant now);

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<Instant>, std::less<>> calls_;  // guarded by mutex_
};

}  // namespace mcp_server::http
