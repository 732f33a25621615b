// How long the recording tools wait for the web interface to carry out what they
// asked, and the pause after showing the assist bar. Tests shorten them.
//
// Threads: any; limits() hands out a copy.
#pragma once
#include <chrono>

namespace mcp_server::recording {

struct Limits {
  std::chrono::milliseconds stop{20'000};    // "mcp:request-stop" until the meeting is gone
  std::chrono::milliseconds pause{5'000};    // "mcp:set-paused", both ways
  std::chrono::milliseconds start{20'000};   // "request-start-capture" until a meeting is live
  std::chrono::milliseconds after_bar{500};  // after the assist bar was shown (or not)
};

Limits limits();
// Replaces the limits for the rest of the process (tests only).
void set_limits_for_tests(Limits limits);

}  // namespace mcp_server::recording
