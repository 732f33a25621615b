// Reaching the application's private socket from the stdio bridge. A post that
// finds nobody listening (no socket file, or one nobody listens on) starts the
// application, unless this bridge did so within the last 45 s, and then polls
// every 300 ms until the socket answers or 45 s have passed. Any other failure
// (a socket this user may not open, a path too long for a socket address) is
// returned at once.
//
// Threads: coroutines for the bridge's runtime; many may run at once on one
// LaunchRecord, whose mutex is held only to check and record a launch, never
// across the launch, a wait or a connection attempt, so among posts that find
// the application absent together exactly one starts it.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <expected>
#include <string>

#include "mcp_server/stdio/connect_options.h"
#include "mcp_server/stdio/diagnostics.h"
#include "mcp_server/stdio/io_error.h"

namespace mcp_server::stdio {

using Socket = boost::asio::local::stream_protocol::socket;
using Connected = std::expected<Socket, IoError>;

// Connects to the unix socket at `path` on the awaiting coroutine's executor:
// the system's error with its kind (not found, connection refused, permission
// denied), kind `other` for a path too long for a socket address.
boost::asio::awaitable<Connected> unix_connect(const std::string& path);

// unix_connect(), starting the application and polling as above when it is
// absent. Writes "brisvale-mcp: Brisvale is not running; starting it" to
// `diagnostics` before each launch.
boost::asio::awaitable<Connected> connect_or_start(const std::string& path,
                                                   LaunchRecord& last_launch,
                                                   const ConnectOptions& options,
                                                   Diagnostics& diagnostics);

}  // namespace mcp_server::stdio
