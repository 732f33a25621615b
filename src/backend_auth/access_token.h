// The back-end access token that every back-end request carries as its bearer
// token: from a small in-memory cache while it is valid, otherwise from the stored
// sign-in record (auth/token/storage.h), and, when the stored token is about to
// expire, after refreshing it at the back end with the stored refresh token.
//
//   std::expected<std::string, AuthError> token = co_await get_valid_access_token();
//
// A token is valid while now < expiry - 60 s. The cache serves one session
// generation (auth/token/refresh_session.h): raising the generation makes its
// entry unusable without touching it.
//
// Single flight: every caller that finds the stored token no longer valid starts
// refresh_once() as a task of its own and waits for it; those tasks queue on one
// asynchronous lock in arrival order. The first sends POST /api/auth/refresh
// ({"refresh_token", "device_id" when set}); each later one reloads the record
// when it gets the lock and finds the renewed token without sending anything.
// A refresh runs to its end even when its caller stops waiting. The session
// generation is read before the record is loaded and compared when the answer
// has arrived: when it changed (sign-out, sign-in, expiry), the answer is dropped
// ("session changed during token refresh") and nothing is stored.
//
// A refresh refused with 401 ends the sign-in locally: the back-end tokens leave
// the cache and the stored record, the refusal hook runs (start-up installs the
// session invalidation, which forgets the record and tells the interface), and
// the caller gets Unauthenticated with the refusal's code. Every write is
// conditional on the session the refresh began in (storage::update_for), so a
// refresh that ends after a sign-out or another account's sign-in writes nothing
// and answers "session changed during token refresh".
//
// Threads: any coroutine, on any executor; it resumes on its own. The cache lock
// is held only to read or write the entry; the stored record is read and written
// on the token-store threads (detail/store_pool.h), never on the blocking pool,
// whose threads may be waiting for this very code (a database open fetching its
// key); the refresh lock suspends, never blocks a thread. The
// refresh request goes through the shared HTTP client with a 120 s limit for the
// whole request.
//
// Failures are AuthError values (backend_auth.h); see each function.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "auth/token.h"
#include "auth/token/backend_link.h"
#include "backend_auth/backend_auth.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"

namespace auth::token::storage {
struct SessionStamp;
}

namespace backend_auth {

template <class T>
using AuthResult = std::expected<T, AuthError>;

// The body of a successful refresh; every key required.
struct RefreshResponse {
  std::string access_token;
  std::string refresh_token;
  std::int64_t access_expires_in = 0;   // seconds from now
  std::int64_t refresh_expires_in = 0;  // seconds from now
  bool operator==(const RefreshResponse&) const = default;
};
constexpr auto json_record(core::json::Tag<RefreshResponse>) {
  using core::json::field;
  return core::json::record<RefreshResponse>(
      "RefreshResponse", field<&RefreshResponse::access_token>("access_token"),
      field<&RefreshResponse::refresh_token>("refresh_token"),
      field<&RefreshResponse::access_expires_in>("access_expires_in"),
      field<&RefreshResponse::refresh_expires_in>("refresh_expires_in"));
}

// The environment (the back end's base URL and the clock) is the token code's
// own (auth/token/backend_link.h): installed once at start-up, by tests with
// their stand-ins.

// The bearer token:
//   cached for this generation and valid    -> it, nothing else read
//   no stored record (or it cannot be read) -> NotLoggedIn
//   no backend_access_token                 -> Unauthenticated "backend tokens missing"
//   stored token valid                      -> it, cached
//   otherwise                               -> refresh_once()'s result; a refresh task
//                                              that failed to finish gives Network
//                                              "token refresh task failed: {cause}"
boost::asio::awaitable<AuthResult<std::string>> get_valid_access_token();

// get_valid_access_token() with a refusal as its display text: the bearer source
// start-up hands the token code (auth::token::backend_link::set_bearer_source).
boost::asio::awaitable<Result<std::string>> bearer_token();

// Under the refresh lock: NotLoggedIn without a record; the stored token when
// it is valid again (cached, nothing sent); otherwise refresh_now().
boost::asio::awaitable<AuthResult<std::string>> refresh_once();

// The request part, with the loaded record and the generation read before it:
//   no backend_refresh_token            -> Unauthenticated "no refresh token"
//   refresh token past its known expiry -> Unauthenticated "refresh expired"
//                                          (an expiry of 0 is unknown: never past)
//   back-end client unavailable         -> Storage: its error text
//   client not built, not sent, no answer, 120 s passed -> Network: the HTTP client's text
//   generation changed meanwhile        -> Network "session changed during token refresh"
//   401                                 -> clear_backend_tokens(), then Unauthenticated
//                                          with the body's `code` (or ""), or Storage
//                                          with the clearing's error
//   2xx not a RefreshResponse           -> Network: the decode error's text; nothing stored
//   2xx, record not saved               -> "token_save_failed" reported; Storage: the error
//   2xx                                 -> the new tokens stored and cached; the access token
//   any other status                    -> Network "HTTP {status}" ("HTTP 500 Internal
//                                          Server Error")
boost::asio::awaitable<AuthResult<std::string>> refresh_now(auth::token::Tokens tokens,
                                                            std::uint64_t generation);

// Empties the cache and removes the back-end tokens from the stored record
// (nothing to do without a record). Blocking; the save's error text.
Status clear_backend_tokens();
// The same, only while the record is that of the session `stamp` names
// (otherwise storage's "session changed" and nothing written).
Status clear_backend_tokens_for(const auth::token::storage::SessionStamp& stamp);

// Called with the refusal's code after a 401 refresh has cleared the back-end
// tokens, on a task of the refresh; must not block for long. Default: nothing.
// Start-up installs auth::session::invalidate(app, "session_expired").
using RefusalHook = std::function<void(std::string_view code)>;
void set_refusal_hook(RefusalHook hook);

}  // namespace backend_auth
