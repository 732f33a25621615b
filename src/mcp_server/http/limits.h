// What the MCP endpoint's listener grants a peer (mcp_server/http/listener.h):
// how long a request head and a body may take, how many connections may be
// open at once, and how accepts are retried while descriptors or memory run
// short. The defaults are the real values; tests shorten the deadlines and may
// replace the accept call to fail on purpose.
#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <system_error>

#include "core/unique_fd.h"

namespace mcp_server::http {

// Connections open at once: well above the permits (a connection may idle
// between its requests), far below any descriptor limit.
inline constexpr std::size_t default_max_connections = 64;
inline constexpr std::chrono::milliseconds default_head_deadline{10'000};
inline constexpr std::chrono::milliseconds default_body_deadline{30'000};
// The pauses between accepts that failed for want of resources: doubling from
// the first to the most.
inline constexpr std::chrono::milliseconds accept_retry_first{10};
inline constexpr std::chrono::milliseconds accept_retry_most{1'000};

// Takes the next connection off a listening descriptor, as
// core::socket_fd::accept does.
using AcceptCall = std::function<std::expected<core::UniqueFd, std::error_code>(int listener)>;

struct ListenerLimits {
  // From a connection's accept, or from the end of its previous answer, until
  // its next request head is in; then the connection is closed.
  std::chrono::milliseconds head_deadline = default_head_deadline;
  // From the end of a head until the end of its body; then the request is
  // answered 408 and the connection closed.
  std::chrono::milliseconds body_deadline = default_body_deadline;
  std::size_t max_connections = default_max_connections;
  // Test seam: how connections are taken off the listener; null: the real one.
  AcceptCall accept;
};

}  // namespace mcp_server::http
