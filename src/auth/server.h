// The loopback callback server of the browser-based sign-ins: a plain TCP
// listener on 127.0.0.1 that reads the few HTTP/1.1 requests a browser sends
// after a sign-in page redirects it to the application, answers them byte for
// byte and hands back the one-time code.
//
//   Result<Listener> listener = auth::flows::oauth::bind_loopback_port();  // bound first
//   ... open the browser with listener->port in the redirect ...
//   Result<std::string> code = wait_for_code(std::move(*listener), landing, state);
//
// The listener is bound before anything is told its port and handed over as it
// is, so no other program can take the port between the two and no browser can
// arrive before the server listens.
//
// wait_for_code() blocks its thread for the whole wait (run it on the blocking
// pool), running Asio on it: the listener is adopted by an acceptor, each
// connection read through a Beast stream, each answer a Beast response; it owns
// the listener and closes it on every way out. Connections are
// served one at a time; each has a total deadline for its request head and caps
// on the request line and the header, so a slow or endless client cannot hold
// the wait past its own deadline. A callback whose state does not match is
// refused and the wait goes on, so a stray request cannot end a sign-in.
//
// Failures are the texts the sign-in flows pass on unchanged: "address_in_use",
// "auth_timeout", "csrf_state_mismatch", or the system's error text.
//
// The helpers below (reading a request head, reading a query parameter, writing
// answers) serve the other loopback servers as well. Writes ignore failures: the
// outcome of a callback is decided as if the answer had been written.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"
#include "core/unique_fd.h"

namespace auth::server {

// A TCP listener bound to 127.0.0.1 and listening, with the port it got.
struct Listener {
  core::UniqueFd fd;
  std::uint16_t port = 0;
};

inline constexpr std::string_view address_in_use_text = "address_in_use";
inline constexpr std::string_view auth_timeout_text = "auth_timeout";
inline constexpr std::string_view state_mismatch_text = "csrf_state_mismatch";

// Binds and listens on 127.0.0.1:`port` (0: a free port the system picks); on
// failure the system's error text ("Address already in use").
Result<Listener> bind_loopback(std::uint16_t port);
// The same for a caller that needs exactly this port. A taken port: logs "[auth::server] ERROR:
// Port {} is still in use. Retrying is handled upstream." and fails with "address_in_use"; any
// other failure gives the system's error text.
Result<Listener> listen_loopback(std::uint16_t port);

// How the user signed in on the back end's sign-in page (carried behind the
// state by the browser sign-in).
enum class BrowserMethod { Web, Google, Microsoft };
// "Web", "Google", "Microsoft".
std::string_view log_name(BrowserMethod m);

// --- One accepted connection -------------------------------------------------------

// The limits one connection is read under. Every time comes from `clock`; the
// real waiting happens in slices of at most 50 ms, after each of which the
// deadlines and the stop request are checked again.
struct ConnectionLimits {
  const core::clock::Clock* clock = nullptr;  // nullptr: the system clock
  // No bytes for this long while a read waits: that read fails.
  std::chrono::milliseconds read_timeout{5'000};
  // The whole request head (request line and header) must have arrived within
  // this time from the connection's start.
  std::chrono::milliseconds head_deadline{5'000};
  // The request line with its line end, and the header lines after it together.
  std::size_t max_request_line_bytes = 8 * 1024;
  std::size_t max_header_bytes = 32 * 1024;
  // The deadline of the whole wait the connection belongs to, if any.
  std::optional<core::clock::MonoTime> deadline;
  std::stop_token stop;
};

// An accepted connection, read through a Beast TCP stream on an I/O context of
// its own (run by the reading thread), with an 8 KiB read buffer kept for its
// whole life, so bytes fetched ahead while reading the request line are still
// there for the header. Closed when the object goes. One thread at a time.
class Connection {
 public:
  // Why reading stopped short of a line end.
  enum class Stop : std::uint8_t {
    none,           // every line so far ended with "\n"
    end_of_stream,  // the peer closed its side
    read_timeout,   // one read waited read_timeout without a byte
    failed,         // the socket failed
    head_deadline,  // the head took longer than head_deadline
    too_large,      // a line or the header passed its cap
    deadline,       // the wait's own deadline passed
    stopped,        // a stop was requested
  };

  Connection(core::UniqueFd fd, ConnectionLimits limits);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const;
  Stop stop() const { return stop_; }
  // True when the connection must be closed without an answer: a deadline, a
  // cap or a stop request ended its head.
  bool dropped() const;
  // The reason as a short word for log lines ("head deadline", "too large" ...).
  static std::string_view describe(Stop stop);

  // One line up to and including "\n", or up to the end of the stream (possibly
  // empty). Nothing when a read fails or the line would pass `max_bytes`; stop()
  // then says why.
  std::optional<std::string> read_line(std::size_t max_bytes);

  // Bytes of the head consumed so far after the request line.
  std::size_t header_bytes() const { return header_bytes_; }
  void add_header_bytes(std::size_t count) { header_bytes_ += count; }
  const ConnectionLimits& limits() const { return limits_; }

 private:
  bool fill();  // reads more bytes into the buffer; false with stop_ set

  struct Stream;  // the I/O context and the Beast stream over the socket
  std::unique_ptr<Stream> stream_;
  ConnectionLimits limits_;
  const core::clock::Clock& clock_;
  core::clock::MonoTime started_;
  std::array<char, 8 * 1024> buffer_{};
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  std::size_t header_bytes_ = 0;
  Stop stop_ = Stop::none;
};

// The request line without its line end: every trailing "\r" and "\n" removed;
// an immediately closed connection gives "". Nothing when the read fails, the
// bytes are not valid UTF-8, or the line passes max_request_line_bytes.
std::optional<std::string> read_request_line(Connection& connection);
// Reads and discards header lines until the empty line, the end of the stream or
// a failed read. A header over max_header_bytes stops it with Stop::too_large.
void drain_headers(Connection& connection);

// The second word of a request line (words split at runs of Unicode white
// space), or nothing when there are fewer than two.
std::optional<std::string_view> request_target(std::string_view request_line);

// The decoded value of query parameter `name` of a request target or URL:
// the query is the text after the first "?" up to the next "?"; the first
// "&"-separated piece that starts with name "=" gives the value, percent-decoded
// ("+" stays "+"; a "%" without two hex digits stays; undecodable to UTF-8: the
// raw value). Nothing when there is no such piece.
std::optional<std::string> extract_param_from_url(std::string_view url, std::string_view name);

// url + ("&" when url has a "?", else "?") + key + "=" + the percent-encoded value.
std::string append_query(std::string_view url, std::string_view key, std::string_view value);

// Answers, serialized by Beast and written whole onto the connection `fd`:
// "HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n".
void send_redirect(int fd, std::string_view location);
// "HTTP/1.1 {status} {reason}\r\nContent-Type: text/html; charset=utf-8\r\n"
// "Content-Length: {n}\r\nConnection: close\r\n\r\n{body}".
void send_response(int fd, int status, std::string_view reason, std::string_view body);

// --- The one-shot callback server ---------------------------------------------------

struct WaitOptions {
  const core::clock::Clock* clock = nullptr;       // nullptr: the system clock
  std::chrono::milliseconds deadline{300'000};     // whole wait, from the call
  std::chrono::milliseconds head_deadline{5'000};  // whole request head of one connection
  std::stop_token stop;  // a requested stop ends the wait with "auth_timeout"
};

// Serves `listener` until a request carries `code` and a `state` byte for byte
// equal to `expected_state`; answers it with a redirect to
// build_website_redirect_url(website_url) and returns the code. On the way:
//   no request line or target       closed unanswered
//   over a cap or a head deadline   closed unanswered
//   no `code` (site icon, provider error)        404 "Not Found", empty body
//   `code` with a missing or different state     400 "Bad Request" "State mismatch"
// and the wait goes on. At the deadline (or a stop request) it fails with
// "csrf_state_mismatch" when a refused callback was seen, else "auth_timeout";
// an accept failure fails with the system's error text.
Result<std::string> wait_for_code(Listener listener, std::string_view website_url,
                                  std::string_view expected_state, const WaitOptions& options = {});

// The landing URL with the deep link and the source appended:
// website_url + ("&" or "?") + "open=brisvale%3A%2F%2Fauth-complete&source=oauth".
std::string build_website_redirect_url(std::string_view website_url);

}  // namespace auth::server
