// The stdio bridge's link to the running application: one per bridge process,
// shared by the message loop and every forward. post() sends one JSON-RPC
// message as an HTTP/1.1 POST to "/mcp" on the application's private socket
// (starting the application when it is absent, mcp_server/stdio/connect.h) and
// hands back the answer whatever its status; the loop judges it. The link also
// holds what the loop keeps across messages: the MCP session id, the client's
// last "initialize" request, and the renewal of a session the application no
// longer knows (renew()).
//
// Every post opens its own socket and HTTP connection, sends the message bytes
// unchanged with the bearer token, the routing headers (mcp_server/stdio/
// headers.h) and the session id when given, and closes after the answer. There
// is no time limit on an exchange: a long tool call keeps its post waiting.
// Answers are limited to 16 MiB.
//
// Threads: post() and renew() are coroutines for the bridge's runtime and may
// run concurrently. The session and the remembered "initialize" are behind one
// short mutex (held for a copy or a store, never across a request); renewals
// are serialised by an async mutex held across their two requests.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "core/async_mutex.h"
#include "mcp_server/stdio/connect.h"
#include "mcp_server/stdio/diagnostics.h"
#include "mcp_server/stdio/io_error.h"

namespace mcp_server::stdio {

// The largest answer body read; a longer one fails with "length limit exceeded".
inline constexpr std::size_t max_answer_bytes = 16'777'216;
// What a renewal sends after the replayed "initialize", with the new session.
inline constexpr std::string_view initialized_notification =
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// What one post returned.
struct Answer {
  std::uint16_t status = 0;
  // The "mcp-session-id" header, when it is printable ASCII (tab allowed).
  std::optional<std::string> session_id;
  // The content type begins with "text/event-stream" (in that case).
  bool event_stream = false;
  // The whole body, invalid UTF-8 replaced by U+FFFD.
  std::string body;
};
using Posted = std::expected<Answer, IoError>;

class Link {
 public:
  // `socket`: the application's socket path; `token`: the client's bearer token.
  // `diagnostics` must outlive the link.
  Link(std::string socket, std::string token, Diagnostics& diagnostics,
       ConnectOptions options = {});
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Sends `body` with "Mcp-Session-Id" set to `session_id` when given (an empty
  // id included). Errors: the connection's (with its kind), or kind `other` for
  // a header value holding a control character (nothing is sent then), a
  // failed exchange, or a body over the limit.
  boost::asio::awaitable<Posted> post(std::optional<std::string> session_id, std::string body);

  // After a 404 to a request sent with `sent_session`: the session to retry
  // with, or none. When another forward has renewed meanwhile, its session;
  // otherwise replays the remembered "initialize" without a session, and on a
  // success that names a session sends the "initialized" notification with it
  // and keeps it. Without a remembered "initialize", or when the replay fails,
  // none, and the stale session stays.
  boost::asio::awaitable<std::optional<std::string>> renew(std::string sent_session);

  std::optional<std::string> session() const;
  void set_session(std::string id);
  std::optional<std::string> remembered_initialize() const;
  void remember_initialize(std::string line);

 private:
  const std::string socket_;
  const std::string token_;
  Diagnostics& diagnostics_;
  const ConnectOptions options_;
  mutable std::mutex state_mutex_;
  std::optional<std::string> session_;     // guarded by state_mutex_
  std::optional<std::string> initialize_;  // guarded by state_mutex_
  core::async::Mutex renewal_;
  LaunchRecord last_launch_;
};

}  // namespace mcp_server::stdio
