// Browser sign-in: the back end's own sign-in page, opened in the default
// browser with a PKCE challenge, a state nonce and the loopback port. There the
// user signs in by the page's own sign-in ("web"), Google or Microsoft; the page
// then sends the browser to the loopback port with a one-time code and the
// nonce followed by the method it used (auth/browser_callback.h). The code is
// exchanged at the back end, which stores the new sign-in record, and only then
// is the waiting browser answered:
//   exchange failed                -> {base}/api/auth/web/sign-in?error={page code}
//   succeeded with a ticket        -> {base}/api/auth/web/opening?ticket={ticket}
//   succeeded without a ticket     -> {base}/api/auth/web/opening
//
// One attempt (do_sign_in): PKCE pair -> loopback listener bound -> nonce -> the
// sign-in page opened -> the callback wait (blocking pool, up to 300 s; provider
// errors send the browser back to the page and the wait goes on) -> exchange ->
// the held connection answered -> the profile. sign_in() runs it under the 310 s
// limit of run_timed_auth_flow(); when that passes, the wait is stopped and a
// held connection is closed unanswered.
//
// Threads as in auth/flows/oauth.h. Failures: the text of the failing step
// (bind_loopback_port's, the back-end client's, "Failed to open browser: {}",
// "auth_timeout", a system error text, the pool's text, the exchange's texts).
// Never logs a code, verifier, nonce, ticket or token.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/server.h"
#include "auth/token.h"
#include "auth/user.h"
#include "core/result.h"

namespace auth::flows::browser {

boost::asio::awaitable<Result<user::UserProfile>> sign_in();
boost::asio::awaitable<Result<user::UserProfile>> do_sign_in(std::stop_token stop);

// {base}/api/auth/web/sign-in?port={port}&state={nonce}&code_challenge={challenge},
// nonce and challenge percent-encoded.
std::string sign_in_page_url(std::string_view base_url, std::uint16_t port, std::string_view nonce,
                             std::string_view challenge);

// What an exchange stored, with the back end's hand-off ticket when it sent one.
struct Exchanged {
  token::Tokens tokens;
  std::optional<std::string> ticket;
};

// The exchange for how the user signed in: Web posts {code, code_verifier} to
// /api/auth/web/exchange; Google and Microsoft go to /api/auth/{provider}/exchange
// with the redirect URI of `port` and the nonce as the web state. Stores the
// record on success.
boost::asio::awaitable<Result<Exchanged>> exchange(server::BrowserMethod method, std::string code,
                                                   std::string verifier, std::uint16_t port,
                                                   std::string nonce);

// The sign-in page's code for an exchange error: the word between the text's
// last "[" and its final "]" — "expired" and "invalid_grant" give "expired",
// "user_inactive" gives "user_inactive" — and "sign_in_failed" for any other
// word or a text without such a bracket.
std::string_view page_error_code(std::string_view error_text);

// Where the held browser connection is sent after the exchange.
std::string final_redirect_url(std::string_view base_url, const Result<Exchanged>& exchanged);

}  // namespace auth::flows::browser
