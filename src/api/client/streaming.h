// An HTTP client on libcurl whose responses are read piece by piece as they
// arrive: the AI chat's server-sent events, the agent step's reply and guarded
// image downloads. open() completes when the response head has arrived; the body
// then comes through next() in the pieces the network delivers.
//
//   auto client = api::client::streaming::StreamClient::create({});
//   auto opened = co_await (*client)->open({.method = "POST", .url = url, .body = json});
//   if (!opened.has_value()) return net_error::friendly_reqwest_error(opened.error());
//   while (auto piece = co_await opened->next()) { ... }   // Outcome<std::optional<std::string>>
//
// Threads: one worker thread per client drives every transfer of it (so
// connections are pooled and reused); no caller code runs on it. open(), next()
// and read_rest() suspend the awaiting coroutine and can be cancelled through its
// cancellation slot (an awaitable operator, a deadline): a cancelled open()
// abandons its transfer, a cancelled next() loses no piece. A Response may be
// moved between coroutines but is read by one at a time.
//
// Flow: the worker holds at most a few pieces per response; past that it pauses
// the transfer until the reader catches up, so a slow reader never makes memory
// grow. Dropping a Response stops its transfer at once.
//
// Failure: the error record and texts of core/http_client.h (stage, cause,
// describe()). A status of any kind is a response, not an error. Redirects are
// never followed and only http and https are spoken. Request headers never reach
// a log or an error text.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http_client.h"
#include "core/result.h"

namespace api::client::streaming {

using core::http_client::Error;
using core::http_client::Headers;
template <class T>
using Outcome = core::http_client::Outcome<T>;

struct Options {
  // Nothing: no limit (libcurl's own connect default applies to connecting).
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> timeout;
  // Idle connections kept for reuse (all hosts together).
  long max_idle_connections = 8;
  std::string thread_name = "http-stream";
};

// A request with what guarded fetches need beyond core::http_client::Request.
struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Replace the client's limits for this request only.
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> timeout;
  // "host:port:address" entries: connect to these addresses instead of resolving.
  std::vector<std::string> resolve;
  // Ignore the proxy settings of the environment.
  bool no_proxy = false;
};

class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();  // stops the transfer if it still runs

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const;
  // The IP address the connection went to, as libcurl writes it ("127.0.0.1",
  // "::1"); empty when libcurl did not say.
  const std::string& connected_ip() const { return connected_ip_; }

  // The next piece of the body as it arrived; std::nullopt when the body has
  // ended; an Error (stage body) when reading it failed.
  boost::asio::awaitable<Outcome<std::optional<std::string>>> next();

  // The rest of the body as one text; past `max_bytes` an Error with
  // Cause::body_too_large.
  boost::asio::awaitable<Outcome<std::string>> read_rest(std::size_t max_bytes = 32 * 1024 * 1024);

  struct Shared;

 private:
  friend class StreamClient;
  Response(int status, Headers headers, std::string connected_ip, std::shared_ptr<Shared> shared);

  int status_ = 0;
  Headers headers_;
  std::string connected_ip_;
  std::shared_ptr<Shared> shared_;
};

class StreamClient {
 public:
  // Starts the worker thread. Fails when libcurl cannot be set up.
  static Result<std::shared_ptr<StreamClient>> create(Options options = {});
  ~StreamClient();
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  // Sends `request` and completes when the response head has arrived.
  boost::asio::awaitable<Outcome<Response>> open(Request request) const;

  const Options& options() const;

 private:
  struct Impl;
  explicit StreamClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace api::client::streaming
