// One session check against the back end (auth::session::validation): does the back end
// still accept the stored session, and is the account active? The answer updates
// the stored record (is_active, last_verified_at) and becomes a ValidationResult;
// failures before or after the request are error texts, not outcomes. The record
// is updated only in the session the check began in: after a sign-out or another
// account's sign-in the check writes nothing and fails "session changed".
//
// The account-status request: GET {base}/api/users/{user id}/status with the
// bearer token, answered {"is_active": bool}. Expiry is read from the answer's
// HTTP status, never from the wording of an error: 401 or 404 (the back end no
// longer knows the session or the user), or a bearer token refused with
// "[AUTH_401] " (no usable back-end token), is Expired; a request that could not
// be sent, got no answer or got any other status is NetworkError, so a network
// failure never ends a session.
//
// Threads: a coroutine on a strand (every runtime task runs on one); resumes on
// its own executor. The stored record is read and written on the blocking pool.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "auth/session/context.h"
#include "core/result.h"

namespace auth::session::validation {

struct ValidationResult {
  enum class Kind : std::uint8_t {
    valid,          // the back end answered: the account is active
    deactivated,    // the back end answered: the account is not active
    expired,        // the back end refused the session
    network_error,  // no usable answer
  };
  Kind kind = Kind::valid;
  // network_error: "Timeout" when the limit passed, else the request's error text.
  std::string message;

  static ValidationResult valid() { return {Kind::valid, {}}; }
  static ValidationResult deactivated() { return {Kind::deactivated, {}}; }
  static ValidationResult expired() { return {Kind::expired, {}}; }
  static ValidationResult network_error(std::string m) {
    return {Kind::network_error, std::move(m)};
  }

  bool operator==(const ValidationResult&) const = default;
};

// The check, the request limited to `limit_seconds` (the bearer token included):
//   the stored record cannot be loaded -> the store's error text
//   the record has no user id          -> "No user_id in cached tokens"
//   no back-end client                 -> the text of its creation error
//   the limit passed                   -> NetworkError "Timeout" (the request is abandoned)
//   401 or 404, or "[AUTH_401] ..."    -> Expired
//   any other failure                  -> NetworkError with the request's error text
//                                         ("[NETWORK] ...", "API error: 500 Internal
//                                         Server Error", "Failed to parse response: ...")
//   an answer                          -> is_active and last_verified_at (now) stored;
//                                         Valid or Deactivated, or the store's error text
boost::asio::awaitable<Result<ValidationResult>> validate_session(std::uint32_t limit_seconds,
                                                                  session::Context context = {});

}  // namespace auth::session::validation
