/*
 * Carries one message to the application per call and keeps the session state shared between
 * calls. post connects through connect_or_start, builds and checks the headers, writes the
 * request, then reads the head and the body in two steps and turns them into an Answer. renew uses
 * post twice, to replay the remembered initialize and to send the notification, before storing the
 * new session. Accessors copy the session and the remembered line under state_mutex_, while
 * renewal_ keeps renewals one at a time.
 */
#include "mcp_server/stdio/link.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/json.h"
#include "core/utf8.h"
#include "mcp_server/stdio/headers.h"

namespace mcp_server::stdio {
namespace {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view target = "/mcp";
constexpr std::string_view invalid_header_text = "invalid HTTP header value";
constexpr std::string_view length_limit_text = "length limit exceeded";
constexpr std::string_view event_stream_type = "text/event-stream";

// A header value HTTP can carry: no control character other than tab, no DEL.
bool is_sendable(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be taken for control
    // characters; the cast lets UTF-8 text through.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

// Every byte a tab or printable ASCII.
bool is_visible_ascii(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
  });
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The view points into `head` and must not outlive it.
std::optional<std::string_view> header_of(const beast_http::response_header<>& head,
                                          std::string_view name) {
  const auto found = head.find(boost::beast::string_view(name.data(), name.size()));
  if (found == head.end()) return std::nullopt;
  return std::string_view(found->value().data(), found->value().size());
}

// The request's headers in the order they are sent, names in lower case.
HeaderList request_headers(std::string_view token, std::string_view body,
                           const std::optional<std::string>& session_id) {
  // A message that is not JSON (or that the strict reader refuses, such as one
  // nested too deep) is still sent, only without routing headers.
  const Result<core::json::Document> document = core::json::parse(body);
  // A shared null stands in for an unreadable message; standard_headers answers it with an empty
  // list. `message` may otherwise refer into `document`, which therefore has to stay alive until
  // the headers are built.
  static const nlohmann::json none;
  const nlohmann::json& message = document.has_value() ? document->root().raw() : none;
  HeaderList headers{
      {"host", "brisvale"},
      {"authorization", "Bearer " + std::string(token)},
      {"content-type", "application/json"},
      {"accept", "application/json, text/event-stream"},
  };
  for (auto& [name, value] : standard_headers(message)) {
    headers.emplace_back(lower_ascii(name), std::move(value));
  }
  // Tests for presence, not content, so an empty id is still sent as a header.
  if (session_id.has_value()) headers.emplace_back("mcp-session-id", *session_id);
  return headers;
}

// A failure while reading the answer. The body limit can already be met with
// the head, when its declared length is too large.
IoError read_failure(const boost::system::error_code& code) {
  if (code == beast_http::error::body_limit) return io_err(std::string(length_limit_text));
  return io_err(code);
}

Answer answer_of(const beast_http::response_header<>& head) {
  Answer answer;
  answer.status = static_cast<std::uint16_t>(head.result_int());
  // An id with other bytes is dropped, leaving the answer as if no session had been named.
  if (const auto session = header_of(head, "mcp-session-id");
      session.has_value() && is_visible_ascii(*session)) {
    answer.session_id = std::string(*session);
  }
  if (const auto type = header_of(head, "content-type")) {
    answer.event_stream = is_visible_ascii(*type) && type->starts_with(event_stream_type);
  }
  return answer;
}

}  // namespace

Link::Link(std::string socket, std::string token, Diagnostics& diagnostics, ConnectOptions options)
    : socket_(std::move(socket)),
      token_(std::move(token)),
      diagnostics_(diagnostics),
      options_(std::move(options)) {}

asio::awaitable<Posted> Link::post(std::optional<std::string> session_id, std::string body) {
  Connected connected = co_await connect_or_start(socket_, last_launch_, options_, diagnostics_);
  if (!connected.has_value()) co_return std::unexpected(std::move(connected).error());
  Socket socket = std::move(*connected);

  // Built while `body` still holds the message, because the routing headers are parsed from it and
  // it is moved into the request below.
  const HeaderList headers = request_headers(token_, body, session_id);
  beast_http::request<beast_http::string_body> request{
      beast_http::verb::post, boost::beast::string_view(target.data(), target.size()), 11};
  for (const auto& [name, value] : headers) {
    // All values are checked before the first write, so a bad one ends the post with the
    // connection open but no byte sent.
    if (!is_sendable(value)) co_return std::unexpected(io_err(std::string(invalid_header_text)));
    request.insert(boost::beast::string_view(name.data(), name.size()),
                   boost::beast::string_view(value.data(), value.size()));
  }
  // The size has to be taken before the move on the next step empties `body`.
  request.insert("content-length", std::to_string(body.size()));
  request.body() = std::move(body);

  auto [write_error, written] = co_await beast_http::async_write(socket, request, nothrow);
  (void)written;
  if (write_error) co_return std::unexpected(io_err(write_error));

  boost::beast::flat_buffer buffer;
  beast_http::response_parser<beast_http::string_body> parser;
  // Set before the head is read, since a declared length is checked there. Beast's own default for
  // responses is smaller than max_answer_bytes.
  parser.body_limit(static_cast<std::uint64_t>(max_answer_bytes));
  auto [head_error, head_bytes] =
      co_await beast_http::async_read_header(socket, buffer, parser, nothrow);
  (void)head_bytes;
  if (head_error) co_return std::unexpected(read_failure(head_error));
  Answer answer = answer_of(parser.get().base());

  // Continues with the same buffer and parser: reading the head may already have pulled in the
  // first bytes of the body, which a fresh buffer would lose.
  auto [body_error, body_bytes] = co_await beast_http::async_read(socket, buffer, parser, nothrow);
  (void)body_bytes;
  if (body_error) co_return std::unexpected(read_failure(body_error));
  answer.body = core::utf8::to_valid(parser.get().body());
  // The answer is complete by now, so errors while closing are dropped and do not turn it into a
  // failure.
  boost::system::error_code ignored;
  socket.shutdown(Socket::shutdown_both, ignored);
  socket.close(ignored);
  co_return answer;
}

asio::awaitable<std::optional<std::string>> Link::renew(std::string sent_session) {
  // The lock comes before the session check. If two forwards both get a 404 with session "A", the
  // first renews to "B"; the second, once it has the lock, sees "B" differ from "A" and returns it
  // without sending anything.
  core::async::Mutex::Guard renewing = co_await renewal_.lock();
  if (std::optional<std::string> current = session();
      current.has_value() && *current != sent_session) {
    co_return current;
  }
  std::optional<std::string> line = remembered_initialize();
  if (!line.has_value()) co_return std::nullopt;
  std::optional<std::string> no_session;
  // post does not take renewal_, so it can be awaited while the lock is held.
  Posted replay = co_await post(std::move(no_session), std::move(*line));
  // Any 2xx status counts, but without a usable session id there is nothing to retry with, so that
  // is a failed renewal too.
  if (!replay.has_value() || replay->status < 200 || replay->status > 299 ||
      !replay->session_id.has_value()) {
    co_return std::nullopt;
  }
  std::string fresh = std::move(*replay->session_id);
  std::optional<std::string> with_fresh = fresh;
  std::string notification(initialized_notification);
  // The notification's outcome does not matter: the session exists already.
  (void)co_await post(std::move(with_fresh), std::move(notification));
  // Stored only after the notification's post has ended, so this renewal does not offer the new
  // session to other forwards before then.
  set_session(fresh);
  co_return fresh;
}

// Returns a copy, so the caller holds no reference into state that another thread may replace.
std::optional<std::string> Link::session() const {
  const std::lock_guard lock(state_mutex_);
  return session_;
}

void Link::set_session(std::string id) {
  const std::lock_guard lock(state_mutex_);
  session_ = std::move(id);
}

std::optional<std::string> Link::remembered_initialize() const {
  const std::lock_guard lock(state_mutex_);
  return initialize_;
}

// Each call replaces the line before it; renew replays the latest.
void Link::remember_initialize(std::string line) {
  const std::lock_guard lock(state_mutex_);
  initialize_ = std::move(line);
}

}  // namespace mcp_server::stdio
