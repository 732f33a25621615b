// The Google access token for the user's calendar
// (auth::session::google_token::get_valid_access_token): the stored one while it
// is valid (not empty, now < expires_at - 60 s), otherwise a new one the back end
// issues (POST {base}/api/auth/google/refresh-google-token with the back-end
// bearer token, no body), stored before it
// is returned. The stored Google refresh token is never sent.
//
// One refresh at a time: callers that need one queue on one asynchronous lock;
// the first sends the request and each later one, when it gets the lock, reloads
// the record and returns the renewed token without a request. The lock is held
// across the back-end token call, so it is always taken before the back-end
// refresh lock (backend_auth/access_token.h), never after it.
//
// Threads: any strand of the runtime; resumes on its own executor. The record is
// read and written on the blocking pool. The request goes through the shared HTTP
// client with a 30 s limit.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "auth/session/context.h"
#include "core/result.h"

namespace auth::session::google_token {

inline constexpr std::string_view google_session_changed_text =
    "session changed during Google token refresh";

// The token, or:
//   the store's error text ("Not logged in", "[ORIGIN_MISMATCH] ...")
//   "Backend auth required for Google refresh: {AuthError display text}"
//   the back-end client's creation error text; the HTTP client's text when the
//   shared client cannot be built
//   not sent, no answer, 30 s passed, body unreadable -> the network-error text
//     (logged "[auth] Google refresh send failed: {}" / "... read body failed: {}")
//   2xx not a RefreshResp -> the JSON reader's text; nothing stored
//   refused with "google_refresh_revoked" or "no_google_refresh_token" ->
//     "google_relogin_required"; any other refusal -> "Token refresh failed ({status}): {body}"
// A refresh stores only access_token and expires_at (the time before the request
// plus the lifetime); a failed one leaves the record as it was. It stores them
// only into the session it began in: after a sign-out or another account's
// sign-in it writes nothing and fails with "session changed during Google token
// refresh".
boost::asio::awaitable<Result<std::string>> get_valid_access_token(session::Context context = {});

}  // namespace auth::session::google_token
