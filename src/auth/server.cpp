/*
 * Receives the sign-in redirect on a loopback socket and answers it with plain blocking writes.
 * wait_for_code() accepts connections one after another, and serve() reads a single request from
 * each through a Connection, whose fill() is where the time limits and the stop request are
 * applied. How a connection ended is kept in its stop state, and dropped() decides from it whether
 * the browser still gets an answer. Stray requests and wrong states do not end the wait; the
 * matching state, the deadline, a stop request or an accept failure does.
 */
#include "auth/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <cstring>
#include <expected>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "auth/detail/loopback_accept.h"
#include "core/url.h"
#include "core/utf8.h"
#include "core/utf8_words.h"
#include "logging/logging.h"

namespace auth::server {
namespace {

using std::chrono::milliseconds;

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// The longest real wait between two looks at the clock and the stop request.
constexpr milliseconds read_slice{50};

constexpr std::string_view deep_link = "brisvale://auth-complete";
constexpr std::string_view redirect_source = "oauth";

// Takes the number as an argument because errno itself may be overwritten by later calls.
std::string system_error_text(int error_number) {
  return std::system_category().message(error_number);
}

const core::clock::Clock& clock_or_system(const core::clock::Clock* clock) {
  return clock != nullptr ? *clock : core::clock::system_clock();
}

// Rounds up so that a remainder of 0.4 ms becomes 1 ms; rounded down it would be 0, and fill()
// would spin without waiting until the limit passed. A moment already past gives zero or less.
milliseconds until(core::clock::MonoTime now, core::clock::MonoTime then) {
  return std::chrono::ceil<milliseconds>(then - now);
}

// Writes all of `bytes`, giving up at the first failure. The socket is put back
// into blocking mode first (reading it through Asio made it non-blocking).
void write_all(int fd, std::string_view bytes) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  while (!bytes.empty()) {
    // send() may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns a write to a closed peer into an error return; otherwise SIGPIPE could end the
    // process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// The request line for the log: cut before the first "?", so no code or state
// is ever written.
std::string loggable_request_line(const std::optional<std::string>& line) {
  // "GET /cb?code=abc HTTP/1.1" is logged as "GET /cb"; a request without '?' is logged whole.
  if (!line.has_value()) return "None";
  const std::string_view text = *line;
  return fmt::format("\"{}\"", text.substr(0, text.find('?')));
}

}  // namespace

namespace {

// The listener, or the errno of the step that failed.
std::expected<Listener, int> bind_listener(std::uint16_t port) {
  // The owner closes the socket on every early return below; errno is copied into the result
  // before that happens. SOCK_CLOEXEC keeps programs started by this process from inheriting the
  // socket and holding the port.
  core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(errno);
  // Lets the port be bound again while connections of an earlier server are in
  // TIME_WAIT; on Linux it never lets two listeners share a port.
  const int reuse = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
    return std::unexpected(errno);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(errno);
  }
  // From here on the system queues connections, so a redirect that arrives before the first accept
  // is held and not refused.
  if (::listen(fd.get(), SOMAXCONN) != 0) return std::unexpected(errno);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // Asks for the real port: after a bind to 0 the address passed in does not say which one the
  // system chose.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return std::unexpected(errno);
  }
  return Listener{std::move(fd), ntohs(bound.sin_port)};
}

}  // namespace

Result<Listener> bind_loopback(std::uint16_t port) {
  std::expected<Listener, int> listener = bind_listener(port);
  if (!listener.has_value()) return error(system_error_text(listener.error()));
  return std::move(*listener);
}

Result<Listener> listen_loopback(std::uint16_t port) {
  std::expected<Listener, int> listener = bind_listener(port);
  if (listener.has_value()) return std::move(*listener);
  // Only this error is replaced by a fixed text, which callers can compare; other failures keep
  // the system's wording.
  if (listener.error() == EADDRINUSE) {
    logging::write("[auth::server] ERROR: Port {} is still in use. Retrying is handled upstream.",
                   port);
    return error(std::string(address_in_use_text));
  }
  return error(system_error_text(listener.error()));
}

std::string_view log_name(BrowserMethod m) {
  switch (m) {
    case BrowserMethod::Web:
      return "Web";
    case BrowserMethod::Google:
      return "Google";
    case BrowserMethod::Microsoft:
      return "Microsoft";
  }
  // Reached only by a value outside the enumeration. With no default label in the switch, a
  // compiler can warn when a new enumerator is left out.
  return "Web";
}

// --- Connection ----------------------------------------------------------------------

struct Connection::Stream {
  // Must stay declared before the stream: the stream is built on it, and members are destroyed in
  // reverse order, so the stream goes first.
  asio::io_context io{1};
  beast::tcp_stream stream{io};
};

// Construction starts the head deadline: `started_` is read once here, and all reads of the
// request line and headers count against it.
Connection::Connection(core::UniqueFd fd, ConnectionLimits limits)
    : stream_(std::make_unique<Stream>()),
      limits_(std::move(limits)),
      clock_(clock_or_system(limits_.clock)),
      started_(clock_.monotonic_now()) {
  boost::system::error_code ec;
  // On success the Asio socket owns the descriptor, so release() has to follow or it would be
  // closed twice. On failure `stop_` makes every later fill() return at once.
  stream_->stream.socket().assign(tcp::v4(), fd.get(), ec);
  if (ec) {
    stop_ = Stop::failed;  // `fd` closes with its owner
    return;
  }
  (void)fd.release();
}

// Defined here because destroying the Stream needs its complete type, which only this source file
// has.
Connection::~Connection() = default;

// The descriptor stays owned by the stream and is valid only as long as the connection. With -1 a
// send fails, and write_all() simply gives up.
int Connection::fd() const {
  return stream_->stream.socket().is_open() ? stream_->stream.socket().native_handle() : -1;
}

// True when a limit or a stop request ended the connection, which is then closed unanswered. A
// read timeout, an end of stream or a read failure returns false, so a request line that came in
// whole is still answered when the headers after it never finish.
bool Connection::dropped() const {
  switch (stop_) {
    case Stop::head_deadline:
    case Stop::too_large:
    case Stop::deadline:
    case Stop::stopped:
      return true;
    case Stop::none:
    case Stop::end_of_stream:
    case Stop::read_timeout:
    case Stop::failed:
      return false;
  }
  return false;
}

std::string_view Connection::describe(Stop stop) {
  switch (stop) {
    case Stop::none:
      return "none";
    case Stop::end_of_stream:
      return "end of stream";
    case Stop::read_timeout:
      return "read timed out";
    case Stop::failed:
      return "read failed";
    case Stop::head_deadline:
      return "head deadline";
    case Stop::too_large:
      return "too large";
    case Stop::deadline:
      return "wait deadline";
    case Stop::stopped:
      return "stopped";
  }
  return "none";
}

// Overwrites the buffer with the next bytes, so the caller must have used up the old ones, as
// read_line() does. False means no new bytes, with the reason in `stop_`.
bool Connection::fill() {
  if (stop_ == Stop::failed) return false;
  const core::clock::MonoTime read_started = clock_.monotonic_now();
  const core::clock::MonoTime head_end = started_ + limits_.head_deadline;
  // Empty until the handler has run, which tells a pending read from one that finished without an
  // error.
  std::optional<boost::system::error_code> done;
  std::size_t got = 0;
  stream_->stream.async_read_some(asio::buffer(buffer_),
                                  [&done, &got](boost::system::error_code ec, std::size_t n) {
                                    done = ec;
                                    got = n;
                                  });
  for (;;) {
    Stop why = Stop::none;
    const core::clock::MonoTime now = clock_.monotonic_now();
    const core::clock::MonoTime read_end = read_started + limits_.read_timeout;
    // The order decides which cause is recorded when several limits have passed. The read timeout
    // comes last because it alone does not count as dropped, so it must not hide one of the
    // others.
    if (limits_.stop.stop_requested()) {
      why = Stop::stopped;
    } else if (limits_.deadline.has_value() && now >= *limits_.deadline) {
      why = Stop::deadline;
    } else if (now >= head_end) {
      why = Stop::head_deadline;
    } else if (now >= read_end) {
      why = Stop::read_timeout;
    }
    if (why != Stop::none) {
      // The pending read refers to this frame: cancel it and let it finish.
      boost::system::error_code ignored;
      stream_->stream.socket().cancel(ignored);
      // A stopped context would make run() return at once and leave the handler unrun. Bytes that
      // arrive together with the cancellation are not taken over.
      stream_->io.restart();
      stream_->io.run();
      stop_ = why;
      return false;
    }
    // Waits for the nearest limit but never longer than one slice: 30 ms left waits 30 ms, 5 s
    // left waits 50 ms. The slice is needed because neither a stop request nor a clock moved by
    // hand wakes the I/O context.
    milliseconds left = std::min(until(now, head_end), until(now, read_end));
    if (limits_.deadline.has_value()) left = std::min(left, until(now, *limits_.deadline));
    // An earlier read that completed left the context out of work and therefore stopped. Without
    // the restart run_for() would return immediately and the new read would never finish.
    stream_->io.restart();
    stream_->io.run_for(std::clamp(left, milliseconds{0}, read_slice));
    if (!done.has_value()) continue;
    begin_ = 0;
    end_ = got;
    if (*done == asio::error::eof) {
      stop_ = Stop::end_of_stream;
      return false;
    }
    if (*done) {
      stop_ = Stop::failed;
      return false;
    }
    return true;
  }
}

// Returns the line with its '\n'. At the end of the stream it returns whatever had arrived,
// possibly an empty string, so callers must look for the '\n' to know that a line is complete.
std::optional<std::string> Connection::read_line(std::size_t max_bytes) {
  std::string line;
  for (;;) {
    const std::string_view unread(buffer_.data() + begin_, end_ - begin_);
    const std::size_t newline = unread.find('\n');
    const std::size_t take = newline == std::string_view::npos ? unread.size() : newline + 1;
    // Checked before appending, with the newline counted. With a limit of 10, 6 bytes followed by
    // a chunk of 5 without a newline make 11, and the connection is marked too large.
    if (line.size() + take > max_bytes) {
      stop_ = Stop::too_large;
      return std::nullopt;
    }
    line.append(unread.substr(0, take));
    // Bytes behind the newline stay in the buffer for the next call, since one read often brings
    // several header lines.
    begin_ += take;
    if (newline != std::string_view::npos) return line;
    if (!fill()) {
      if (stop_ == Stop::end_of_stream) return line;
      return std::nullopt;
    }
  }
}

std::optional<std::string> read_request_line(Connection& connection) {
  std::optional<std::string> line =
      connection.read_line(connection.limits().max_request_line_bytes);
  // Text that is not UTF-8 gives no line but leaves the stop state as it was, so the connection
  // does not count as dropped for it.
  if (!line.has_value() || !core::utf8::is_valid(*line)) return std::nullopt;
  while (!line->empty() && (line->back() == '\r' || line->back() == '\n')) line->pop_back();
  return line;
}

// The headers are read only to be thrown away. Closing a socket with unread input can reset the
// connection, and the browser might then lose the answer. The outcome is not returned: the caller
// looks at dropped().
void drain_headers(Connection& connection) {
  for (;;) {
    // All headers share one budget: with 100 bytes allowed and 30 used, the next line may have 70.
    // The min() keeps the unsigned subtraction from wrapping below zero.
    const std::size_t budget =
        connection.limits().max_header_bytes -
        std::min(connection.header_bytes(), connection.limits().max_header_bytes);
    std::optional<std::string> line = connection.read_line(budget);
    if (!line.has_value() || line->empty()) return;
    connection.add_header_bytes(line->size());
    if (*line == "\n" || *line == "\r\n") return;
    if (line->back() != '\n') return;  // the stream ended inside the header
    if (!core::utf8::is_valid(*line)) return;
  }
}

// "GET /cb?code=x HTTP/1.1" gives "/cb?code=x". The method is not looked at, and the result is a
// view into the request line, which must outlive it.
std::optional<std::string_view> request_target(std::string_view request_line) {
  const std::vector<std::string_view> words = core::utf8::split_white_space(request_line);
  if (words.size() < 2) return std::nullopt;
  return words[1];
}

// The first piece with exactly this name wins: for "code", "/cb?codec=1&code=a%2Fb" skips "codec"
// and gives "a/b". An empty value, as in "code=", is returned as an empty string, which differs
// from an absent parameter.
std::optional<std::string> extract_param_from_url(std::string_view url, std::string_view name) {
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('?'));
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // The size test comes first so that indexing at the end of the name stays inside the piece.
    if (piece.size() > name.size() && piece.starts_with(name) && piece[name.size()] == '=') {
      const std::string_view raw = piece.substr(name.size() + 1);
      std::string decoded = *core::url::decode_component(raw, core::url::BadEscape::keep);
      // An escape such as "%FF" decodes to a byte that is not UTF-8; the value is then returned
      // undecoded, as "%FF".
      if (!core::utf8::is_valid(decoded)) return std::string(raw);
      return decoded;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

// Only the value is encoded; the key is written as given and must already be fit for a query.
std::string append_query(std::string_view url, std::string_view key, std::string_view value) {
  const std::string_view separator = url.find('?') == std::string_view::npos ? "?" : "&";
  return fmt::format("{}{}{}={}", url, separator, key, core::url::encode_component(value));
}

namespace {

// The answer's bytes as Beast's serializer writes them: the status line, the
// fields in the order they were set, the body.
std::string serialized(beast::http::response<beast::http::string_body>& response) {
  response.version(11);
  // Each connection serves a single request, so the answer tells the browser that it will be
  // closed.
  response.keep_alive(false);
  std::ostringstream out;
  out << response;
  return std::move(out).str();
}

}  // namespace

void send_redirect(int fd, std::string_view location) {
  beast::http::response<beast::http::string_body> response;
  response.result(beast::http::status::found);
  response.set(beast::http::field::location, location);
  response.content_length(0);
  write_all(fd, serialized(response));
}

void send_response(int fd, int status, std::string_view reason, std::string_view body) {
  beast::http::response<beast::http::string_body> response;
  response.result(static_cast<unsigned>(status));
  response.reason(reason);
  response.set(beast::http::field::content_type, "text/html; charset=utf-8");
  response.body() = std::string(body);
  response.content_length(body.size());
  write_all(fd, serialized(response));
}

// The second call sees the '?' left by the first and joins with '&'. A landing page without a
// query ends in "?open=...&source=oauth", one with a query in "&open=...&source=oauth".
std::string build_website_redirect_url(std::string_view website_url) {
  const std::string with_link = append_query(website_url, "open", deep_link);
  return append_query(with_link, "source", redirect_source);
}

// --- wait_for_code -------------------------------------------------------------------

namespace {

enum class ServeStep : std::uint8_t { go_on, mismatch, code };

// `code` is filled only together with ServeStep::code; the default value means that the wait goes
// on.
struct Callback {
  ServeStep served = ServeStep::go_on;
  std::string code;
};

// Reads one request from `connection` and answers it.
Callback serve(Connection& connection, std::string_view website_url,
               std::string_view expected_state) {
  const std::optional<std::string> line = read_request_line(connection);
  logging::write("[auth::server] wait_for_code: request line = {}", loggable_request_line(line));
  // Checked on both sides of the drain, because the headers can run into a limit even after the
  // request line was read in full.
  if (!connection.dropped()) drain_headers(connection);
  if (connection.dropped()) {
    logging::write("[auth::server] wait_for_code: connection dropped ({})",
                   Connection::describe(connection.stop()));
    return {};
  }
  if (!line.has_value()) return {};
  const std::optional<std::string_view> target = request_target(*line);
  if (!target.has_value()) return {};

  std::optional<std::string> code = extract_param_from_url(*target, "code");
  // Browsers also ask for things such as an icon. A request without a code gets a 404 and leaves
  // the wait running.
  if (!code.has_value()) {
    logging::write("[auth::server] wait_for_code: ignoring non-auth request, continuing...");
    send_response(connection.fd(), 404, "Not Found", "");
    return {};
  }
  const std::optional<std::string> state = extract_param_from_url(*target, "state");
  // A missing state counts as a mismatch too, so a code is accepted only along with the nonce of
  // this attempt.
  if (state.has_value() && *state == expected_state) {
    send_redirect(connection.fd(), build_website_redirect_url(website_url));
    return {ServeStep::code, std::move(*code)};
  }
  // Neither value is logged: the code is a credential and the state guards it.
  logging::write("[auth::server] CSRF: state mismatch (state {}) — rejecting, still waiting",
                 state.has_value() ? "different" : "None");
  send_response(connection.fd(), 400, "Bad Request", "State mismatch");
  return {ServeStep::mismatch, {}};
}

}  // namespace

Result<std::string> wait_for_code(Listener listener, std::string_view website_url,
                                  std::string_view expected_state, const WaitOptions& options) {
  const core::clock::Clock& clock = clock_or_system(options.clock);
  logging::write("[auth::server] wait_for_code: listening on 127.0.0.1:{}", listener.port);
  // Fixed once and shared by the acceptor and each connection, so stray requests cannot lengthen
  // the wait.
  const core::clock::MonoTime deadline = clock.monotonic_now() + options.deadline;
  std::expected<detail::LoopbackAcceptor, std::string> acceptor =
      detail::LoopbackAcceptor::adopt(std::move(listener), clock, deadline, options.stop);
  if (!acceptor.has_value()) return error(std::move(acceptor).error());

  bool mismatch_seen = false;
  for (;;) {
    std::expected<detail::Accepted, detail::AcceptEnd> accepted = acceptor->next();
    if (!accepted.has_value()) {
      const detail::AcceptEnd& end = accepted.error();
      if (end.kind == detail::AcceptEnd::Kind::failed) {
        logging::write("[auth::server] wait_for_code: accept error: {}", end.text);
        return error(end.text);
      }
      detail::log_end("wait_for_code", end, options.deadline);
      // A mismatch is reported only when the wait ends without a code: a wrong state after 10 s
      // and then silence gives the mismatch text, while a wait with no wrong state gives the
      // timeout text.
      return error(std::string(mismatch_seen ? state_mismatch_text : auth_timeout_text));
    }
    logging::write("[auth::server] wait_for_code: connection from {}", accepted->peer);

    Callback callback;
    {
      // Connections are served one at a time, so a silent one holds up those behind it until its
      // own limits run out.
      Connection connection(std::move(accepted->fd),
                            ConnectionLimits{.clock = &clock,
                                             .head_deadline = options.head_deadline,
                                             .deadline = deadline,
                                             .stop = options.stop});
      callback = serve(connection, website_url, expected_state);
    }  // the connection is closed here, before the outcome is acted on
    if (callback.served == ServeStep::mismatch) mismatch_seen = true;
    if (callback.served == ServeStep::code) {
      // Closed before returning, so the port is already free when the caller goes on to exchange
      // the code.
      acceptor->close();
      logging::write("[auth::server] wait_for_code: SUCCESS — listener and stream closed");
      return std::move(callback.code);
    }
  }
}

}  // namespace auth::server
