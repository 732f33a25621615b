// What the stdio bridge's link needs to reach the application beyond its socket
// path: how to start the application and how long to poll for its socket, with
// the real values as defaults (tests give their own), and the record of the
// last launch that all posts of one link share (mcp_server/stdio/connect.h).
#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/clock.h"
#include "mcp_server/stdio/start_app.h"

namespace mcp_server::stdio {

// A launch is due again only once strictly more than this has passed.
inline constexpr std::chrono::seconds launch_debounce{45};
inline constexpr std::string_view starting_line = "Brisvale is not running; starting it";

// When this bridge last started the application.
struct LaunchRecord {
  std::mutex mutex;
  std::optional<core::clock::MonoTime> last;  // guarded by mutex
};

// How a link reaches the application; the defaults are the real ones.
struct ConnectOptions {
  std::function<Started()> start_app = stdio::start_app;
  // Launch records and the polling deadline read this clock. Must outlive the
  // link.
  const core::clock::Clock* clock = &core::clock::system_clock();
  std::chrono::milliseconds poll_interval{300};
  // How long after the launch decision the socket is polled for.
  std::chrono::milliseconds poll_limit{45'000};
};

}  // namespace mcp_server::stdio
