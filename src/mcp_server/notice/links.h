// What the notices take from elsewhere, replaceable as a whole: whether a meeting
// is live (the live cache of the MCP tools), and how a notice's lifetime is waited
// out before it is removed (a timer task on the process's async runtime). Tests
// install their own so they decide liveness and let lifetimes end when they say.
//
// Threads: any; set_links() and links() copy under a mutex.
#pragma once
#include <chrono>
#include <functional>

namespace mcp_server::notice {

struct Links {
  // Whether a meeting is being recorded right now.
  std::function<bool()> meeting_is_live;
  // Runs `expire` once `lifetime` has passed, without blocking the caller.
  std::function<void(std::chrono::nanoseconds lifetime, std::function<void()> expire)> after;
};

// Replaces the links; an empty member gets its real default.
void set_links(Links links);
// The links in force.
Links links();

}  // namespace mcp_server::notice
