// The streamable-HTTP MCP service behind the guard: JSON-RPC over POST "/mcp",
// with stateful sessions named by the "Mcp-Session-Id" header.
//   - POST "initialize" without a session id makes a session (a new handler,
//     mcp_server/tools/handler.h) and answers its id in "Mcp-Session-Id";
//   - POST with a session id the service does not know (or one made for another
//     client) answers 404, so a client starts over with "initialize";
//   - POST without a session id (other than "initialize") answers 400;
//   - a notification or a response answers 202 with no body; a request 200 with
//     its JSON-RPC answer as "application/json";
//   - GET with a session id opens the session's server-to-client event stream
//     ("text/event-stream"; a client whose Accept leaves that type out gets
//     406): the answer carries the session's end token in `stream`, and the
//     endpoint holds it open with keep-alive comments until the session ends,
//     the peer goes or serving stops;
//   - DELETE ends the session (and its open streams); other methods answer 405;
//   - an "Mcp-Protocol-Version" header naming a revision the service does not
//     speak answers 400; "initialize" answers the client's revision when it is
//     supported, else the newest one.
// Bodies are read by the strict JSON reader (core/json.h): text it refuses (a
// syntax error, invalid UTF-8, nesting deeper than its limit) answers 400 with
// -32700 "Parse error"; an id that is not a string, a number or null, and a
// message that is neither a request, a notification nor a response, answer 400
// with -32600 "Invalid Request". Batches (JSON arrays) are refused with 400.
// Sessions live as long as the service; a client has at most
// max_sessions_per_client (its least recently used one is ended to make room
// for a new one), and all clients together max_sessions (room is then made by
// the client holding the most), so that no client can end another's sessions
// while it holds no more than its share.
//
// Threads: handle() may run on several threads at once; the session table has
// one mutex, held only for a lookup or an update. handle() runs a "tools/call"
// on the calling thread and BLOCKS while the tool does: the endpoint calls it on
// the server's tool threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async_cancellation.h"
#include "mcp_server/auth.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::http {

inline constexpr std::string_view session_header = "Mcp-Session-Id";
inline constexpr std::string_view protocol_header = "Mcp-Protocol-Version";
// Revisions spoken, newest first.
inline constexpr std::string_view protocol_versions[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                         "2024-11-05"};
// Sessions kept at once; a looping client cannot grow memory without bound.
inline constexpr std::size_t max_sessions = 100;
// Sessions one client keeps at once: one per program it runs (a bridge process
// each), with room to spare, and with the store's five clients well within
// max_sessions.
inline constexpr std::size_t max_sessions_per_client = 20;

struct ServiceRequest {
  std::string_view method;  // the HTTP method: "POST", "GET", "DELETE", ...
  std::optional<std::string_view> session_id;
  std::optional<std::string_view> protocol_version;
  // The Accept header; none: the client takes any type.
  std::optional<std::string_view> accept;
  std::string_view body;
  // The guard's admitted client; null when the request carries none (the tools
  // then answer -32603).
  const auth::AuthedClient* client = nullptr;
};

struct ServiceResponse {
  std::uint16_t status = 200;
  std::string content_type;  // empty: no body
  std::string body;
  // Extra headers ("Mcp-Session-Id", "Allow", "Cache-Control").
  std::vector<std::pair<std::string, std::string>> headers;
  // Set for an event stream: cancelled when its session ends (DELETE, or made
  // room for), which closes the stream.
  std::optional<core::async::CancellationToken> stream;
};

class Service {
 public:
  // `app`: what the tools reach (its version is the server's); `tools`: the tool
  // bodies every session's handler registers.
  Service(tools::App app, std::vector<tools::ToolEntry> tools);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  ServiceResponse handle(const ServiceRequest& request);

  std::size_t session_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mcp_server::http
