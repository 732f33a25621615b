// The signed-in user's database key: an opaque, non-empty text the back end
// keeps per user, passed on exactly as delivered and never logged. A copy lives
// in the secret item "google_oauth_tokens_dek", bound to the user it was fetched
// for (auth/token/storage.h): a copy made for another user, or one without an
// owner, is never used.
//
//   get_db_key()    the bound copy when there is one, else the back end's key
//                   (GET /api/auth/db-key with the bearer token), stored as the
//                   new copy
//   fetch_db_key()  always the back end's key, replacing the copy: for a key that
//                   failed to open the database, which is fetched again once
//
// Both act for the user of the stored sign-in record: without a record, or one
// without a user id, they answer NotLoggedIn and send nothing. A sign-out or
// sign-in while the request is out (the session generation changed) drops the
// answer: Network "session changed during database key fetch", nothing stored.
// A copy that cannot be written is reported on standard error
// ("[backend_auth] get_db_key: failed to cache DEK (non-fatal): {}") and the key
// is still returned.
//
// Threads: any coroutine; resumes on its own executor. Its store calls run on the
// token-store threads, never on the blocking pool, so database opens that block
// pool threads waiting for it cannot starve it. No lock of its own: two calls
// that both miss the copy both ask and both write it. The request goes
// through the shared HTTP client with a 30 s limit for the whole request.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>

#include "backend_auth/access_token.h"
#include "core/json.h"

namespace backend_auth {

// The body of the key request.
struct DbKeyResponse {
  std::string dek;
  bool operator==(const DbKeyResponse&) const = default;
};
constexpr auto json_record(core::json::Tag<DbKeyResponse>) {
  return core::json::record<DbKeyResponse>("DbKeyResponse",
                                           core::json::field<&DbKeyResponse::dek>("dek"));
}

// Failures after the user check:
//   no bearer token                   -> its AuthError unchanged
//   back-end client unavailable       -> Storage: its error text
//   client not built, not sent, no answer, 30 s passed -> Network: the HTTP client's text
//   status outside 200-299            -> Network "GET /api/auth/db-key -> HTTP {status}"
//   body not a DbKeyResponse          -> Network: the decode error's text
//   empty `dek`                       -> Storage "backend returned empty DEK"
boost::asio::awaitable<AuthResult<std::string>> get_db_key();
boost::asio::awaitable<AuthResult<std::string>> fetch_db_key();

}  // namespace backend_auth
