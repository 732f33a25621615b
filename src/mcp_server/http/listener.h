// The HTTP endpoint on the MCP server's private socket: HTTP/1.1 over a bound
// unix stream listener, one route "/mcp", every request through the guard
// (mcp_server/http/guard.h for its steps and refusals) and then the MCP service
// (mcp_server/http/service.h). Per server start: 20 permits (one per request in
// flight, taken after the cheap checks and returned when its answer is written),
// the rate window, request bodies of at most 262,144 bytes (larger: 413 after
// the guard admitted the request, so it counts against the rate). An open event
// stream (GET "/mcp" in a session) holds its permit while it is open.
//
// serve() spawns the accept loop on the process's async runtime and returns at
// once. Each connection is its own task. When `token` is cancelled the listener
// stops accepting, idle connections and event streams close, requests in
// progress are answered, and once every connection has closed
// "[MCP] pipe listener stopped (None)" is logged (with "Some(...)" and the error
// when the listener failed instead).
//
// Limits against peers that hold on (mcp_server/http/limits.h): a request head
// must arrive within head_deadline of the connection's accept (or of its
// previous answer), or the connection is closed, and its body within
// body_deadline of the head (408); at most max_connections are open at once,
// and while that many are the listener takes no more (the others wait in the
// socket's backlog). Every descriptor is close-on-exec. A failed accept is
// retried, at once for a peer that left, after a growing pause while the
// process or the system is out of descriptors or memory (the first failure of
// a run is logged, and so is the recovery). Only a listener that is no longer
// a listening socket ends the serving, through ServeOptions::on_failure.
//
// The token check runs on the blocking pool; its failures are logged with
// "[MCP] " and answered 503. The bearer token is never logged. Every admitted
// request is then answered by the MCP service on the server's tool threads
// (ServeOptions::tool_pool), so a tool that waits (for the database, the web
// interface, a long poll) holds neither the async runtime nor the shared
// blocking pool.
#pragma once
#include <boost/asio/local/stream_protocol.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/async_cancellation.h"
#include "core/blocking_pool.h"
#include "core/clock.h"
#include "mcp_server/auth.h"
#include "mcp_server/http/limits.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::http {

inline constexpr std::string_view route = "/mcp";
inline constexpr std::size_t max_body_bytes = 262'144;
inline constexpr std::size_t max_permits = 20;
// The tool threads are named "blocking-mcp-<n>": blocking workers like the shared
// pool's, so the user database may wait for its key fetch on them.
inline constexpr std::string_view tool_thread_prefix = "blocking-mcp";
// Request heads larger than this are refused: a slow or hostile peer cannot make
// a connection hold much memory.
inline constexpr std::size_t max_header_bytes = 8'192;
// An open event stream sends this comment after each keep-alive interval with
// nothing else to send, so that a peer or proxy does not take it for dead.
inline constexpr std::string_view keep_alive_comment = ":ping\n\n";
struct ServeOptions {
  // What the tools reach; app.version is the server's version at "initialize".
  tools::App app;
  // The tool bodies every session registers.
  std::vector<tools::ToolEntry> tools;
  // The tool threads that answer admitted requests; null: serve() makes a pool
  // of max_permits threads named "blocking-mcp-<n>".
  std::shared_ptr<core::async::BlockingPool> tool_pool;
  // The token check (mcp_server::auth::authenticate_blocking against a host).
  // Runs on the blocking pool; must own what it uses.
  std::function<auth::AuthOutcome(std::string_view token)> authenticate;
  // The rate window's monotonic time. Must outlive the serving.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // How long an open event stream waits before it sends keep_alive_comment.
  std::chrono::milliseconds stream_keep_alive{15'000};
  // Deadlines, the connection limit and the accept call.
  ListenerLimits limits;
  // Told once, on the accept loop's task, when the listener fails for good
  // (the error's text): serving has ended. Not told after a cancellation.
  std::function<void(const std::string& failure)> on_failure;
};

// `listener`: bound, listening and non-blocking.
void serve(boost::asio::local::stream_protocol::acceptor listener, ServeOptions options,
           core::async::CancellationToken token);

}  // namespace mcp_server::http
