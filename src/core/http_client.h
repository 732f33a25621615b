// A small HTTP/1.1 and HTTP/2 client on libcurl for every request the application
// sends to a peer (its back end, Google, web images). One Client owns one worker
// thread that drives all of its transfers, so connections to a host are pooled
// and reused across requests: share a Client, and give a request limits of its
// own where it needs them rather than a Client of its own.
//
//   auto client = core::http_client::Client::create({.connect_timeout = 10s,
//                                                    .timeout = 60s});
//   auto sent = co_await (*client)->send({.method = "GET", .url = base + "/api/x"});
//   if (!sent.has_value()) return net_error::friendly_reqwest_error(sent.error());
//
// Threads: create(), send() and the accessors may be called from any thread;
// send() suspends the awaiting coroutine (never a thread) and resumes it on its
// own executor. The worker thread ("http-client" unless named otherwise) only
// runs libcurl; no caller code runs on it. The destructor stops the worker and
// joins it: transfers still running end with Cause::shut_down.
//
// Limits: a connect limit, a whole-request limit (connecting to the last body
// byte) and a cap on the response body (32 MiB unless set), past which the
// request fails with Cause::body_too_large instead of growing memory; each is
// set per client and replaceable per request. Callers that need no client of
// their own share one (core/http_request.h). Redirects are not followed
// (a 3xx is an ordinary response); only http and https are spoken. Request
// headers never reach a log or an error text.
//
// Failure: a request that cannot be built, sent or read ends in an Error that
// says at which stage it failed, why, and whether the time limit ran out or the
// connection never stood; describe() gives its text. An HTTP status of any kind
// is a Response, not an Error: callers decide what a status means.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace core::http_client {

// Header fields in the order they are sent or were received.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // an upper-case token: GET, POST, PUT, PATCH, DELETE, HEAD
  std::string url;
  Headers headers;   // names and values without CR, LF or NUL
  std::string body;  // sent as is; for GET and HEAD only when not empty
  // Replace the client's limits for this request only.
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::size_t> max_body_bytes;
  // "host:port:address[,address...]" entries (IPv6 addresses in brackets):
  // connect to these addresses for that host and port instead of resolving it.
  // A pin stays in the client's name cache and its connections stay pooled, so
  // later requests of the same client to that host reach the same addresses:
  // a caller that pins outside input uses a client of its own for it.
  std::vector<std::string> resolve;
  // Ignore the proxy settings of the environment (http_proxy, ALL_PROXY, ...).
  bool no_proxy = false;
};

struct Response {
  int status = 0;
  Headers headers;  // of the final response (interim 1xx heads are dropped)
  std::string body;

  // The first value of header `name`, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Where a request failed.
enum class Stage : std::uint8_t {
  build,   // the request was unusable: URL, method or a header
  send,    // connecting, sending the request, or waiting for the response head
  body,    // reading the response body, after the head arrived
  decode,  // the caller could not decode the body (see decode_error)
};

// Why it failed.
enum class Cause : std::uint8_t {
  invalid_request,    // stage build
  timed_out,          // the connect or whole-request limit ran out
  name_resolution,    // the host name did not resolve
  connection_failed,  // the TCP connection was refused or the host unreachable
  tls,                // the TLS handshake or the certificate check failed
  connection_lost,    // the peer closed, reset or answered something that is not HTTP
  body_too_large,     // the body passed the client's cap
  abandoned,          // the caller stopped waiting
  shut_down,          // the client was destroyed while the request ran
  decode,             // stage decode
  other,
};

struct Error {
  Stage stage = Stage::send;
  Cause cause = Cause::other;
  // True when no connection to the peer was ever established (the request was
  // not sent at all).
  bool before_connection = false;
  // The response head's status, when the head arrived before the failure.
  std::optional<int> status;
  std::string url;
  // What went wrong, in libcurl's words or ours; never holds request headers.
  std::string detail;

  bool is_timeout() const { return cause == Cause::timed_out; }
  // Name resolution, TCP connection or TLS failed, or the time ran out before a
  // connection stood.
  bool is_connect() const;
  // The stage's phrase, the URL and the detail:
  //   "error sending request for url (http://127.0.0.1:9/x): Couldn't connect to server"
  // Phrases: "builder error", "error sending request", "request or response body
  // error", "error decoding response body".
  std::string describe() const;
};

// The error for a response body the caller could not decode as it expected.
Error decode_error(std::string url, std::string reason);

template <class T>
using Outcome = std::expected<T, Error>;

struct Options {
  // Time to establish the connection (TLS included). Nothing: libcurl's default.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Time for the whole request, connecting to the last body byte. Nothing: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // Responses with a larger body fail with Cause::body_too_large.
  std::size_t max_body_bytes = 32 * 1024 * 1024;
  // The worker thread's name.
  std::string thread_name = "http-client";
};

class Client {
 public:
  // Starts the worker thread. Fails when libcurl cannot be set up.
  static Result<std::shared_ptr<Client>> create(Options options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends `request` and reads the whole response. When the awaiting coroutine
  // is cancelled or destroyed, the transfer is stopped at its next progress
  // check and its result dropped.
  boost::asio::awaitable<Outcome<Response>> send(Request request) const;

  const Options& options() const;

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// HTTP status codes as texts. The reason phrases form one frozen table: the
// IANA registry's phrases, except that 413 and 422 keep their earlier names
// "Payload Too Large" and "Unprocessable Entity", which interface texts quote.
//   reason_phrase(404) -> "Not Found"; reason_phrase(599) -> nothing
std::optional<std::string_view> reason_phrase(int status);
// "404 Not Found", "599 <unknown status code>".
std::string status_text(int status);
// 200 to 299.
constexpr bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace core::http_client
