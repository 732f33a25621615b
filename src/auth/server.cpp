#include "auth/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <system_error>
#include <utility>
#include <vector>

#include "core/url.h"
#include "core/utf8.h"
#include "logging/logging.h"

namespace auth::server {
namespace {

using std::chrono::milliseconds;

// The longest real wait between two looks at the clock and the stop request.
constexpr milliseconds poll_slice{50};

constexpr std::string_view deep_link = "brisvale://auth-complete";
constexpr std::string_view redirect_source = "oauth";

std::string system_error_text(int error_number) {
  return std::system_category().message(error_number);
}

const core::clock::Clock& clock_or_system(const core::clock::Clock* clock) {
  return clock != nullptr ? *clock : core::clock::system_clock();
}

bool set_non_blocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) == 0;
}

// Whole milliseconds for poll(2), never above the slice and never negative.
int poll_timeout(milliseconds left) {
  return static_cast<int>(std::clamp(left, milliseconds{0}, poll_slice).count());
}

milliseconds until(core::clock::MonoTime now, core::clock::MonoTime then) {
  return std::chrono::ceil<milliseconds>(then - now);
}

// Writes all of `bytes`, giving up at the first failure.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::optional<std::size_t> word_start;
  while (at < text.size()) {
    const auto [length, c] = core::utf8::next_char(text.substr(at));
    if (core::utf8::is_white_space(c)) {
      if (word_start) words.push_back(text.substr(*word_start, at - *word_start));
      word_start.reset();
    } else if (!word_start) {
      word_start = at;
    }
    at += length;
  }
  if (word_start) words.push_back(text.substr(*word_start));
  return words;
}

// The request line for the log: cut before the first "?", so no code or state
// is ever written.
std::string loggable_request_line(const std::optional<std::string>& line) {
  if (!line.has_value()) return "None";
  const std::string_view text = *line;
  return fmt::format("\"{}\"", text.substr(0, text.find('?')));
}

std::string peer_text(const sockaddr_in& peer) {
  std::array<char, INET_ADDRSTRLEN> address{};
  if (::inet_ntop(AF_INET, &peer.sin_addr, address.data(), address.size()) == nullptr) {
    return "unknown";
  }
  return fmt::format("{}:{}", address.data(), ntohs(peer.sin_port));
}

}  // namespace

namespace {

// The listener, or the errno of the step that failed.
std::expected<Listener, int> bind_listener(std::uint16_t port) {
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
  if (::listen(fd.get(), SOMAXCONN) != 0) return std::unexpected(errno);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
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
  return "Web";
}

// --- Connection ----------------------------------------------------------------------

Connection::Connection(core::UniqueFd fd, ConnectionLimits limits)
    : fd_(std::move(fd)),
      limits_(std::move(limits)),
      clock_(clock_or_system(limits_.clock)),
      started_(clock_.monotonic_now()) {}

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

bool Connection::fill() {
  const core::clock::MonoTime read_started = clock_.monotonic_now();
  const core::clock::MonoTime head_end = started_ + limits_.head_deadline;
  for (;;) {
    if (limits_.stop.stop_requested()) {
      stop_ = Stop::stopped;
      return false;
    }
    const core::clock::MonoTime now = clock_.monotonic_now();
    if (limits_.deadline.has_value() && now >= *limits_.deadline) {
      stop_ = Stop::deadline;
      return false;
    }
    if (now >= head_end) {
      stop_ = Stop::head_deadline;
      return false;
    }
    const core::clock::MonoTime read_end = read_started + limits_.read_timeout;
    if (now >= read_end) {
      stop_ = Stop::read_timeout;
      return false;
    }
    milliseconds left = std::min(until(now, head_end), until(now, read_end));
    if (limits_.deadline.has_value()) left = std::min(left, until(now, *limits_.deadline));

    pollfd waiting{.fd = fd_.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, poll_timeout(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      stop_ = Stop::failed;
      return false;
    }
    if (ready == 0) continue;
    const ssize_t got = ::recv(fd_.get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      stop_ = Stop::failed;
      return false;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    if (got == 0) {
      stop_ = Stop::end_of_stream;
      return false;
    }
    return true;
  }
}

std::optional<std::string> Connection::read_line(std::size_t max_bytes) {
  std::string line;
  for (;;) {
    const std::string_view unread(buffer_.data() + begin_, end_ - begin_);
    const std::size_t newline = unread.find('\n');
    const std::size_t take = newline == std::string_view::npos ? unread.size() : newline + 1;
    if (line.size() + take > max_bytes) {
      stop_ = Stop::too_large;
      return std::nullopt;
    }
    line.append(unread.substr(0, take));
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
  if (!line.has_value() || !core::utf8::is_valid(*line)) return std::nullopt;
  while (!line->empty() && (line->back() == '\r' || line->back() == '\n')) line->pop_back();
  return line;
}

void drain_headers(Connection& connection) {
  for (;;) {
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

std::optional<std::string_view> request_target(std::string_view request_line) {
  const std::vector<std::string_view> words = split_white_space(request_line);
  if (words.size() < 2) return std::nullopt;
  return words[1];
}

std::optional<std::string> extract_param_from_url(std::string_view url, std::string_view name) {
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('?'));
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (piece.size() > name.size() && piece.starts_with(name) && piece[name.size()] == '=') {
      const std::string_view raw = piece.substr(name.size() + 1);
      std::string decoded = *core::url::decode_component(raw, core::url::BadEscape::keep);
      if (!core::utf8::is_valid(decoded)) return std::string(raw);
      return decoded;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string append_query(std::string_view url, std::string_view key, std::string_view value) {
  const std::string_view separator = url.find('?') == std::string_view::npos ? "?" : "&";
  return fmt::format("{}{}{}={}", url, separator, key, core::url::encode_component(value));
}

void send_redirect(int fd, std::string_view location) {
  write_all(fd, fmt::format("HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\n"
                            "Connection: close\r\n\r\n",
                            location));
}

void send_response(int fd, int status, std::string_view reason, std::string_view body) {
  write_all(fd, fmt::format("HTTP/1.1 {} {}\r\nContent-Type: text/html; charset=utf-8\r\n"
                            "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                            status, reason, body.size(), body));
}

std::string build_website_redirect_url(std::string_view website_url) {
  const std::string with_link = append_query(website_url, "open", deep_link);
  return append_query(with_link, "source", redirect_source);
}

// --- wait_for_code -------------------------------------------------------------------

namespace {

enum class Served : std::uint8_t { go_on, mismatch, code };

struct Callback {
  Served served = Served::go_on;
  std::string code;
};

// Reads one request from `connection` and answers it.
Callback serve(Connection& connection, std::string_view website_url,
               std::string_view expected_state) {
  const std::optional<std::string> line = read_request_line(connection);
  logging::write("[auth::server] wait_for_code: request line = {}", loggable_request_line(line));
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
  if (!code.has_value()) {
    logging::write("[auth::server] wait_for_code: ignoring non-auth request, continuing...");
    send_response(connection.fd(), 404, "Not Found", "");
    return {};
  }
  const std::optional<std::string> state = extract_param_from_url(*target, "state");
  if (state.has_value() && *state == expected_state) {
    send_redirect(connection.fd(), build_website_redirect_url(website_url));
    return {Served::code, std::move(*code)};
  }
  // Neither value is logged: the code is a credential and the state guards it.
  logging::write("[auth::server] CSRF: state mismatch (state {}) — rejecting, still waiting",
                 state.has_value() ? "different" : "None");
  send_response(connection.fd(), 400, "Bad Request", "State mismatch");
  return {Served::mismatch, {}};
}

}  // namespace

Result<std::string> wait_for_code(Listener listener, std::string_view website_url,
                                  std::string_view expected_state, const WaitOptions& options) {
  const core::clock::Clock& clock = clock_or_system(options.clock);
  logging::write("[auth::server] wait_for_code: listening on 127.0.0.1:{}", listener.port);
  if (!set_non_blocking(listener.fd.get(), true)) return error(system_error_text(errno));

  const core::clock::MonoTime deadline = clock.monotonic_now() + options.deadline;
  bool mismatch_seen = false;
  auto give_up = [&]() -> Result<std::string> {
    listener.fd.reset();
    return error(std::string(mismatch_seen ? state_mismatch_text : auth_timeout_text));
  };
  for (;;) {
    if (options.stop.stop_requested()) {
      logging::write("[auth::server] wait_for_code: stopped");
      return give_up();
    }
    const core::clock::MonoTime now = clock.monotonic_now();
    if (now >= deadline) {
      logging::write("[auth::server] wait_for_code: timed out after {}s",
                     std::chrono::duration_cast<std::chrono::seconds>(options.deadline).count());
      return give_up();
    }
    pollfd waiting{.fd = listener.fd.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, poll_timeout(until(now, deadline)));
    if (ready < 0 && errno != EINTR) {
      const std::string text = system_error_text(errno);
      logging::write("[auth::server] wait_for_code: accept error: {}", text);
      return error(text);
    }
    if (ready <= 0) continue;

    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    core::UniqueFd accepted(::accept4(listener.fd.get(), reinterpret_cast<sockaddr*>(&peer),
                                      &peer_length, SOCK_CLOEXEC));
    if (accepted.get() < 0) {
      const int accept_error = errno;
      // Nothing waiting after all, or a peer that left before it was taken.
      if (accept_error == EAGAIN || accept_error == EWOULDBLOCK || accept_error == EINTR ||
          accept_error == ECONNABORTED) {
        continue;
      }
      const std::string text = system_error_text(accept_error);
      logging::write("[auth::server] wait_for_code: accept error: {}", text);
      return error(text);
    }
    logging::write("[auth::server] wait_for_code: connection from {}", peer_text(peer));

    Callback callback;
    {
      Connection connection(std::move(accepted),
                            ConnectionLimits{.clock = &clock,
                                             .head_deadline = options.head_deadline,
                                             .deadline = deadline,
                                             .stop = options.stop});
      callback = serve(connection, website_url, expected_state);
    }  // the connection is closed here, before the outcome is acted on
    if (callback.served == Served::mismatch) mismatch_seen = true;
    if (callback.served == Served::code) {
      listener.fd.reset();
      logging::write("[auth::server] wait_for_code: SUCCESS — listener and stream closed");
      return std::move(callback.code);
    }
  }
}

}  // namespace auth::server
