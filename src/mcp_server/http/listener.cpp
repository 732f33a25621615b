#include "mcp_server/http/listener.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "core/blocking_pool.h"
#include "core/runtime.h"
#include "core/socket_fd.h"
#include "logging/logging.h"
#include "mcp_server/http/guard.h"
#include "mcp_server/http/rate_window.h"
#include "mcp_server/http/service.h"

namespace mcp_server::http {
namespace {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
using asio::experimental::awaitable_operators::operator||;
using Socket = asio::local::stream_protocol::socket;
using Request = beast_http::request<beast_http::string_body>;
using Response = beast_http::response<beast_http::string_body>;
// What is read and dropped after an oversized body was refused; beyond it the
// connection is closed.
constexpr std::size_t max_drain_bytes = 4 * 1024 * 1024;
// How long a write may still wait for a peer that does not read once serving
// has stopped or its event stream has ended; then the connection is closed.
constexpr std::chrono::seconds last_write_wait{1};
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// Everything one server start shares: the service and its sessions, the permits,
// the rate window and the count of open connections. Held by the accept loop and
// every connection; the last holder to let go logs the end of serving.
struct ServeState {
  ServeOptions options;
  core::async::CancellationToken token;
  // Shared with the jobs on the tool threads, which must own what they use; the
  // jobs never hold the state itself, so the pool is never joined by its own
  // thread.
  std::shared_ptr<Service> service;
  RateTable rates;
  std::atomic<std::size_t> permits_taken{0};
  std::mutex end_mutex;
  std::optional<std::string> end_error;  // guarded by end_mutex
  std::mutex slots_mutex;
  std::size_t connections = 0;  // guarded by slots_mutex
  // Cancelled when a connection closes while the accept loop waits for room.
  std::optional<core::async::CancellationToken> slot_freed;  // guarded by slots_mutex

  ServeState(ServeOptions opts, core::async::CancellationToken tok)
      : options(std::move(opts)),
        token(std::move(tok)),
        service(std::make_shared<Service>(options.app, options.tools)) {
    if (options.tool_pool == nullptr) {
      options.tool_pool =
          std::make_shared<core::async::BlockingPool>(core::async::BlockingPoolOptions{
              .threads = max_permits, .thread_name_prefix = std::string(tool_thread_prefix)});
    }
  }
  ~ServeState() {
    const std::lock_guard lock(end_mutex);
    if (end_error.has_value()) {
      logging::write("[MCP] pipe listener stopped (Some({}))", *end_error);
    } else {
      logging::write("[MCP] pipe listener stopped (None)");
    }
  }
};

// Completes after `wait`.
asio::awaitable<void> after(std::chrono::milliseconds wait) {
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(nothrow);
}

std::string os_error_text(const std::error_code& code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

// One open connection, counted while it lives (also when its task is destroyed
// unfinished); its end wakes the accept loop if it waits for room. Only the
// accept loop makes slots, after room_for_a_connection().
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<ServeState> state) : state_(std::move(state)) {
    const std::lock_guard lock(state_->slots_mutex);
    ++state_->connections;
  }
  ConnectionSlot(ConnectionSlot&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (state_ == nullptr) return;
    std::optional<core::async::CancellationToken> waiting;
    {
      const std::lock_guard lock(state_->slots_mutex);
      --state_->connections;
      waiting = std::exchange(state_->slot_freed, std::nullopt);
    }
    if (waiting.has_value()) waiting->cancel();
  }

 private:
  std::shared_ptr<ServeState> state_;
};

// Completes once a connection may be taken: at once while fewer than
// max_connections are open, else when one closes. False when serving stops first.
asio::awaitable<bool> room_for_a_connection(ServeState& state) {
  while (true) {
    core::async::CancellationToken freed;
    {
      const std::lock_guard lock(state.slots_mutex);
      if (state.connections < state.options.limits.max_connections) co_return true;
      state.slot_freed = freed;
    }
    auto woke = co_await (freed.cancelled() || state.token.cancelled());
    if (woke.index() != 0) co_return false;
  }
}

// Completes `wait` after serving has stopped: the moment a write still waiting
// for its peer is given up.
asio::awaitable<void> stopped_for(const ServeState& state, std::chrono::milliseconds wait) {
  co_await state.token.cancelled();
  co_await after(wait);
}

// A request as the tool thread that answers it owns it.
struct OwnedRequest {
  std::string method;
  std::optional<std::string> session_id;
  std::optional<std::string> protocol_version;
  std::optional<std::string> accept;
  std::string body;
  auth::AuthedClient client;

  ServiceRequest view() const {
    return ServiceRequest{.method = method,
                          .session_id = session_id,
                          .protocol_version = protocol_version,
                          .accept = accept,
                          .body = body,
                          .client = &client};
  }
};

// One taken permit, given back when destroyed.
class Permit {
 public:
  static std::optional<Permit> try_take(ServeState& state) {
    if (state.permits_taken.fetch_add(1) >= max_permits) {
      state.permits_taken.fetch_sub(1);
      return std::nullopt;
    }
    return Permit(state);
  }
  Permit(Permit&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Permit& operator=(Permit&&) = delete;
  ~Permit() {
    if (state_ != nullptr) state_->permits_taken.fetch_sub(1);
  }

 private:
  explicit Permit(ServeState& state) : state_(&state) {}
  ServeState* state_;
};

std::optional<std::string_view> first_header(const Request& request, beast_http::field name) {
  const auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return std::string_view(found->value().data(), found->value().size());
}

std::optional<std::string_view> first_header(const Request& request, std::string_view name) {
  const auto found = request.find(boost::beast::string_view(name.data(), name.size()));
  if (found == request.end()) return std::nullopt;
  return std::string_view(found->value().data(), found->value().size());
}

Response make_response(const Request& request, unsigned status, std::string_view content_type,
                       std::string body) {
  Response response{static_cast<beast_http::status>(status), request.version()};
  if (!content_type.empty()) response.set(beast_http::field::content_type, content_type);
  response.body() = std::move(body);
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return response;
}

Response refuse(const Request& request, const Refusal& refusal) {
  return make_response(request, refusal.status, "application/json", refusal_body(refusal));
}

// Steps 5 to 7 of the guard: the admitted client, or the refusal.
asio::awaitable<std::variant<auth::AuthedClient, Refusal>> admit(std::shared_ptr<ServeState> state,
                                                                 const Request& request) {
  std::optional<std::string> bearer =
      bearer_token(first_header(request, beast_http::field::authorization));
  if (!bearer.has_value()) co_return refusals::missing_token;
  auto check = [authenticate = state->options.authenticate, token = std::move(*bearer)] {
    return authenticate(token);
  };
  auto checked = co_await core::async::run_blocking(std::move(check));
  if (!checked.has_value()) {
    logging::write("[MCP] token check worker failed: {}", checked.error());
    co_return refusals::unavailable;
  }
  auth::AuthOutcome& outcome = *checked;
  if (!outcome.has_value()) {
    switch (outcome.error().kind) {
      case auth::AuthError::Kind::signed_out:
        co_return refusals::signed_out;
      case auth::AuthError::Kind::invalid:
        co_return refusals::invalid_token;
      case auth::AuthError::Kind::unavailable:
        logging::write("[MCP] token check failed: {}", outcome.error().cause);
        co_return refusals::unavailable;
    }
  }
  if (state->rates.over_limit(outcome->id, state->options.clock->monotonic_now())) {
    co_return refusals::rate_limited;
  }
  co_return std::move(*outcome);
}

// An answer, with the request's permit (none for a refusal), which is held until
// the answer has been written; for an event stream (`stream` set, the response
// being its head) until the stream has closed.
struct Answered {
  Response response;
  std::optional<Permit> permit;
  std::optional<core::async::CancellationToken> stream;
};

Answered finish(Response response, std::optional<Permit> permit) {
  Answered out{std::move(response), std::nullopt, std::nullopt};
  if (permit.has_value()) out.permit.emplace(std::move(*permit));
  return out;
}

// Reads the rest of the request (its body) and answers it. Answers with
// keep_alive false when the connection cannot carry another request.
asio::awaitable<Answered> answer(std::shared_ptr<ServeState> state, Socket& socket,
                                 boost::beast::flat_buffer& buffer,
                                 beast_http::request_parser<beast_http::string_body>& parser) {
  const Request& head = parser.get();
  const std::string_view target(head.target().data(), head.target().size());
  const RequestHead guard_head{
      .origin = first_header(head, beast_http::field::origin),
      .host = first_header(head, beast_http::field::host),
      .host_repeated = head.count(beast_http::field::host) > 1,
      .target = target,
      .authorization = first_header(head, beast_http::field::authorization),
  };
  std::optional<Refusal> refusal = check_head(guard_head);
  std::optional<Permit> permit;
  std::optional<auth::AuthedClient> client;
  if (!refusal.has_value()) {
    if (std::optional<Permit> taken = Permit::try_take(*state); taken.has_value()) {
      permit.emplace(std::move(*taken));
    } else {
      refusal = refusals::too_many_connections;
    }
  }
  if (!refusal.has_value()) {
    auto admitted = co_await admit(state, head);
    if (auto* failed = std::get_if<Refusal>(&admitted)) {
      refusal = *failed;
      permit.reset();
    } else {
      client = std::move(std::get<auth::AuthedClient>(admitted));
    }
  }

  // The body is read even for a refusal, so the connection stays in step and the
  // peer reads the answer instead of a reset; a declared length over the limit is
  // not read (the connection drains it after the answer).
  const bool too_large =
      parser.content_length().has_value() && *parser.content_length() > max_body_bytes;
  boost::system::error_code read_error;
  if (too_large) {
    read_error = beast_http::error::body_limit;
  } else {
    parser.body_limit(max_body_bytes);
    // A peer that stops sending its body holds the connection until the body's
    // deadline, and does not keep a stop from ending it.
    auto body_read =
        co_await (beast_http::async_read(socket, buffer, parser, nothrow) ||
                  after(state->options.limits.body_deadline) || state->token.cancelled());
    if (body_read.index() == 0) {
      auto [body_error, read_bytes] = std::get<0>(body_read);
      (void)read_bytes;
      read_error = body_error;
    } else if (body_read.index() == 1) {
      read_error = asio::error::timed_out;
    } else {
      read_error = asio::error::operation_aborted;
    }
  }
  const Request& request = parser.get();
  if (refusal.has_value()) {
    Response response = refuse(request, *refusal);
    if (read_error) response.keep_alive(false);
    co_return finish(std::move(response), std::move(permit));
  }
  if (read_error == asio::error::timed_out) {
    Response response = make_response(request, 408, "text/plain", "Request Timeout");
    response.keep_alive(false);
    co_return finish(std::move(response), std::move(permit));
  }
  if (read_error == beast_http::error::body_limit) {
    Response response = make_response(
        request, 413, "text/plain",
        "Payload Too Large: request body exceeds " + std::to_string(max_body_bytes) + " bytes");
    response.keep_alive(false);
    co_return finish(std::move(response), std::move(permit));
  }
  if (read_error) {
    Response response = make_response(request, 400, "text/plain", "Bad Request");
    response.keep_alive(false);
    co_return finish(std::move(response), std::move(permit));
  }
  const std::string_view path = target.substr(0, target.find('?'));
  if (path != route) {
    co_return finish(make_response(request, 404, "text/plain", "Not Found"), std::move(permit));
  }

  const auto owned_header = [&request](std::string_view name) -> std::optional<std::string> {
    const std::optional<std::string_view> value = first_header(request, name);
    if (!value.has_value()) return std::nullopt;
    return std::string(*value);
  };
  OwnedRequest owned{
      .method = std::string(request.method_string().data(), request.method_string().size()),
      .session_id = owned_header(session_header),
      .protocol_version = owned_header(protocol_header),
      .accept = owned_header("accept"),
      .body = std::move(parser.get().body()),
      .client = std::move(*client),
  };
  auto serve_on_tool_thread = [service = state->service, owned = std::move(owned)] {
    return service->handle(owned.view());
  };
  Result<ServiceResponse> ran = co_await state->options.tool_pool->run(
      std::move(serve_on_tool_thread), "MCP request failed: ");
  if (!ran.has_value()) {
    logging::write("[MCP] {}", ran.error());
    co_return finish(make_response(request, 500, "application/json",
                                   R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,)"
                                   R"("message":"Internal error"}})"),
                     std::move(permit));
  }
  ServiceResponse& served = *ran;
  Response response =
      make_response(request, served.status, served.content_type, std::move(served.body));
  for (auto& [name, value] : served.headers) {
    response.set(boost::beast::string_view(name.data(), name.size()), value);
  }
  Answered answered = finish(std::move(response), std::move(permit));
  answered.stream = std::move(served.stream);
  co_return answered;
}

// An event stream: writes `head` with a chunked body, then a keep-alive comment
// after every quiet interval, until the session ends (`session_end`), serving
// stops, the peer closes or sends anything, or a write fails. The stream ends
// with the last chunk; the connection is then closed. A peer that stops reading
// fills the socket and a write waits: the session's end or a stop still ends
// the stream then (without its last chunk), and the last chunk waits at most
// last_write_wait.
asio::awaitable<void> stream_events(ServeState& state, Socket& socket, const Response& head,
                                    core::async::CancellationToken session_end) {
  beast_http::response<beast_http::empty_body> stream_head{head.result(), head.version()};
  for (const auto& field : head) {
    // The head's framing was made for a whole body; the stream sets its own.
    if (field.name() == beast_http::field::content_length ||
        field.name() == beast_http::field::connection) {
      continue;
    }
    stream_head.set(field.name_string(), field.value());
  }
  stream_head.keep_alive(false);
  stream_head.chunked(true);
  beast_http::response_serializer<beast_http::empty_body> serializer{stream_head};
  auto [head_error, head_bytes] =
      co_await beast_http::async_write_header(socket, serializer, nothrow);
  (void)head_bytes;
  if (head_error) co_return;
  asio::steady_timer quiet(co_await asio::this_coro::executor);
  std::array<char, 512> scrap{};
  while (true) {
    quiet.expires_after(state.options.stream_keep_alive);
    auto woke =
        co_await (quiet.async_wait(nothrow) || session_end.cancelled() || state.token.cancelled() ||
                  socket.async_read_some(asio::buffer(scrap), nothrow));
    if (woke.index() != 0) break;
    auto wrote =
        co_await (asio::async_write(
                      socket, beast_http::make_chunk(asio::buffer(keep_alive_comment)), nothrow) ||
                  session_end.cancelled() || state.token.cancelled());
    if (wrote.index() != 0) co_return;
    if (std::get<0>(std::get<0>(wrote))) co_return;  // the write failed
  }
  co_await (asio::async_write(socket, beast_http::make_chunk_last(), nothrow) ||
            after(last_write_wait));
}

// After an answer to a request whose body was not read to its end: stops
// sending, then reads and drops what the peer is still sending (up to
// max_drain_bytes, within body_deadline), so that it reads the answer instead
// of a reset connection. Ends early when serving stops.
asio::awaitable<void> drain(const ServeState& state, Socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(Socket::shutdown_send, ignored);
  asio::steady_timer deadline(co_await asio::this_coro::executor,
                              state.options.limits.body_deadline);
  std::array<char, 16'384> scrap{};
  std::size_t dropped = 0;
  while (dropped < max_drain_bytes) {
    auto got = co_await (socket.async_read_some(asio::buffer(scrap), nothrow) ||
                         deadline.async_wait(nothrow) || state.token.cancelled());
    if (got.index() != 0) break;
    auto [read_error, read] = std::get<0>(got);
    if (read_error) break;
    dropped += read;
  }
}

asio::awaitable<void> connection(std::shared_ptr<ServeState> state, Socket socket,
                                 [[maybe_unused]] ConnectionSlot slot) {
  boost::beast::flat_buffer buffer;
  while (!state->token.is_cancelled()) {
    beast_http::request_parser<beast_http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(max_header_bytes));
    // The body's limit is applied once the guard has admitted the request.
    parser.body_limit(boost::none);
    // An idle connection (or one still sending its head) closes at the head's
    // deadline, or when serving stops.
    auto head_read =
        co_await (beast_http::async_read_header(socket, buffer, parser, nothrow) ||
                  after(state->options.limits.head_deadline) || state->token.cancelled());
    if (head_read.index() != 0) break;
    const auto [head_error, head_bytes] = std::get<0>(head_read);
    (void)head_bytes;
    if (head_error) break;  // the peer closed, or sent no HTTP
    Answered answered = co_await answer(state, socket, buffer, parser);
    Response& response = answered.response;
    if (answered.stream.has_value()) {
      co_await stream_events(*state, socket, response, std::move(*answered.stream));
      break;
    }
    const bool keep = response.keep_alive();
    // An answer to a peer that does not read waits at most last_write_wait
    // once serving has stopped.
    auto wrote = co_await (beast_http::async_write(socket, response, nothrow) ||
                           stopped_for(*state, last_write_wait));
    if (wrote.index() != 0) break;
    auto [write_error, written] = std::get<0>(wrote);
    (void)written;
    if (write_error) break;
    if (response.result() == beast_http::status::request_timeout) break;
    if (response.result() == beast_http::status::payload_too_large || !parser.is_done()) {
      co_await drain(*state, socket);
      break;
    }
    if (!keep) break;
  }
  boost::system::error_code ignored;
  socket.shutdown(Socket::shutdown_send, ignored);
  socket.close(ignored);
}

// Errors after which the next accept may at once succeed: the peer left, or the
// wake-up found nothing to take.
bool is_passing(const std::error_code& failure) {
  const int code = failure.value();
  return code == EAGAIN || code == EWOULDBLOCK || code == EINTR || code == ECONNABORTED ||
         code == EPROTO || code == EPERM;
}

// Errors that no retry mends: the descriptor is no longer a listening socket.
bool is_lasting(const std::error_code& failure) {
  const int code = failure.value();
  return code == EBADF || code == ENOTSOCK || code == EINVAL || code == EOPNOTSUPP ||
         code == EFAULT;
}

asio::awaitable<void> accept_loop(std::shared_ptr<ServeState> state,
                                  asio::local::stream_protocol::acceptor listener) {
  const AcceptCall accept = state->options.limits.accept != nullptr
                                ? state->options.limits.accept
                                : AcceptCall(&core::socket_fd::accept);
  std::chrono::milliseconds pause{0};
  std::size_t failed = 0;  // accepts failed in a row for want of resources
  while (true) {
    if (!co_await room_for_a_connection(*state)) break;
    auto ready = co_await (listener.async_wait(asio::socket_base::wait_read, nothrow) ||
                           state->token.cancelled());
    if (ready.index() != 0) break;
    const auto [wait_error] = std::get<0>(ready);
    std::expected<core::UniqueFd, std::error_code> taken =
        wait_error ? std::unexpected(std::error_code(wait_error.value(), std::system_category()))
                   : accept(listener.native_handle());
    if (taken.has_value()) {
      if (failed > 0) {
        logging::write("[MCP] accepting again after {} failed attempts", failed);
        failed = 0;
        pause = std::chrono::milliseconds{0};
      }
      Socket socket(listener.get_executor());
      boost::system::error_code assigned;
      socket.assign(asio::local::stream_protocol(), taken->get(), assigned);
      if (assigned) continue;  // `taken` closes it
      (void)taken->release();
      core::async::runtime().spawn(connection(state, std::move(socket), ConnectionSlot(state)));
      continue;
    }
    const std::error_code failure = taken.error();
    if (is_passing(failure)) continue;
    const std::string text = os_error_text(failure);
    if (is_lasting(failure)) {
      logging::write("[MCP] accept failed for good: {}", text);
      {
        const std::lock_guard lock(state->end_mutex);
        state->end_error = text;
      }
      if (state->options.on_failure != nullptr) state->options.on_failure(text);
      break;
    }
    // Out of descriptors or memory: the waiting peer stays queued; try again
    // after a pause that grows while the shortage lasts.
    if (failed++ == 0) logging::write("[MCP] accept failed, retrying: {}", text);
    pause = pause.count() == 0 ? accept_retry_first : std::min(pause * 2, accept_retry_most);
    auto waited = co_await (after(pause) || state->token.cancelled());
    if (waited.index() != 0) break;
  }
  boost::system::error_code ignored;
  listener.close(ignored);
}

}  // namespace

void serve(asio::local::stream_protocol::acceptor listener, ServeOptions options,
           core::async::CancellationToken token) {
  auto state = std::make_shared<ServeState>(std::move(options), std::move(token));
  core::async::runtime().spawn(accept_loop(std::move(state), std::move(listener)));
}

}  // namespace mcp_server::http
