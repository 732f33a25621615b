// The client of the application's own back end: its base URL, one shared HTTP
// client (connect limit 10 s, 60 s per request, response bodies capped at
// 32 MiB) and the bearer token of the signed-in user. One instance exists per
// process, built at its first use by backend() and kept, with the error text of
// its creation if that failed, until the process ends.
//
// Every back-end request follows one convention: take backend() (its error ends
// the request unchanged); address base_url() + path (the base URL is used as
// configured, so "http://h/" gives "http://h//api/..."); when the request needs
// the user, put access_token() in "Authorization: Bearer" (its tagged error ends
// the request unchanged); send through client(); a request that got no response
// logs "[backend] request send failed: {}" and fails with the net_error text
// (send_failure_text). Ids from the interface go into paths percent-encoded
// (core/url.h).
//
// access_token() asks the token source: the back-end token code installs itself
// with set_token_source(); until then every call answers "[AUTH_401] not logged
// in", as for a user with no stored sign-in.
//
// Threads: every call may be made from any thread or task at once; the client
// is read-only after creation. The awaitables resume on the caller's executor.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "backend_auth/backend_auth.h"
#include "core/http_client.h"
#include "core/result.h"
#include "db/backend/types.h"

namespace db::backend {

struct Options {
  std::string base_url;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{60'000};
  std::size_t max_body_bytes = 32 * 1024 * 1024;
};

class BackendClient {
 public:
  // Builds the HTTP client; "Failed to build HTTP client: {}" when it cannot be.
  static Result<std::shared_ptr<const BackendClient>> create(Options options);

  const std::string& base_url() const { return base_url_; }
  const core::http_client::Client& client() const { return *client_; }

  // The bearer token, or "[AUTH_401] not logged in", "[AUTH_401] {detail}",
  // "[NETWORK] {detail}" or "[STORAGE] {detail}" (access_token_error_text).
  boost::asio::awaitable<Result<std::string>> access_token() const;

  // GET /api/users/by-google/{id} with the bearer token. A status outside 200
  // to 299: "API error: {status}" ("API error: 500 Internal Server Error"); a
  // body that is not a BackendUser, or that could not be read after a success
  // status: "Failed to parse response: {}" with the HTTP client's text.
  boost::asio::awaitable<Result<types::BackendUser>> get_user_by_google_id(
      std::string google_id) const;

  // POST /api/meetings/start with the bearer token, no body. A status outside
  // 200 to 299: "/meetings/start failed ({status}): {body}" (an unreadable body
  // counts as empty); a body that is not a MeetingSession, or that could not be
  // read: "Parse meeting response failed: {}".
  boost::asio::awaitable<Result<types::MeetingSession>> start_meeting() const;

  // POST /api/meetings/{id}/end with the bearer token, no body; the id is
  // percent-encoded into one path segment. A status outside 200 to 299:
  // "/meetings/end failed: {status}"; the body is not read.
  boost::asio::awaitable<Status> end_meeting(std::string meeting_id) const;

 private:
  BackendClient(std::string base_url, std::shared_ptr<core::http_client::Client> client)
      : base_url_(std::move(base_url)), client_(std::move(client)) {}

  const std::string base_url_;
  const std::shared_ptr<core::http_client::Client> client_;
};

// The process's client: base URL from BACKEND_URL in a development build, else
// the built-in address (auth::token::configured_backend_url), read once.
const Result<std::shared_ptr<const BackendClient>>& backend();

// Step 4 of the convention: logs "[backend] request send failed: {}" with the
// error's description and answers net_error::friendly_reqwest_error's text.
std::string send_failure_text(const core::http_client::Error& error);

// What access_token() makes of the token source's refusal.
std::string access_token_error_text(const backend_auth::AuthError& error);

// Where access_token() gets the token. Null restores the default, which answers
// AuthError::not_logged_in(). The source is copied for each call, so replacing it
// does not disturb calls in flight.
using TokenSource =
    std::function<boost::asio::awaitable<std::expected<std::string, backend_auth::AuthError>>()>;
void set_token_source(TokenSource source);

}  // namespace db::backend
