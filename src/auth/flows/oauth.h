// Provider sign-in (Google or Microsoft) through the user's default browser, and
// the pieces the browser sign-in and the Calendar grant share with it: the
// consent-URL request, opening the browser and waiting for the loopback
// callback, and the time limit around a whole attempt.
//
// One attempt (do_sign_in):
//   PKCE pair -> loopback listener bound (7878 or a free port) -> state nonce
//   -> GET {base}/api/auth/{provider}/consent-url?port&state&code_challenge
//   -> the consent page opened in the default browser -> the loopback wait
//      (up to 300 s) for the redirect with the code, answered by sending the
//      browser on to the post-sign-in website page
//   -> the code exchanged at the back end, which stores the new sign-in record
//   -> the profile built from that record.
// The listener is bound before the browser is told its port and handed to the
// wait as it is, so a provider that redirects at once always finds it.
//
// run_timed_auth_flow() limits an attempt to 310 s. When the limit passes, the
// flow is cancelled where it stands and the blocking loopback wait is asked to
// stop through the attempt's stop token, so its pool thread and the port are
// released within one poll slice.
//
// Threads: the coroutines run on any strand of the runtime (the router's command
// tasks); the loopback wait occupies one blocking-pool thread; the consent-URL
// request has its own short-lived HTTP client (15 s). Nothing is logged that
// could open the session: never a code, verifier, state or token.
//
// Failures are the user-visible texts the commands return unchanged (see each
// function); "auth_timeout" when the 310 s run out.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "auth/server.h"
#include "auth/user.h"
#include "core/async_deadline.h"
#include "core/json.h"
#include "core/result.h"

namespace core::clock {
class Clock;
}

namespace auth::flows::oauth {

enum class Provider : std::uint8_t { google, microsoft };
// "google", "microsoft": in back-end paths and log lines.
std::string_view provider_name(Provider provider);

// The whole attempt of every browser-based flow.
inline constexpr std::chrono::seconds auth_flow_limit{310};
// The consent-URL request, connecting to the last body byte.
inline constexpr std::chrono::seconds consent_url_timeout{15};

// The clock of the loopback waits (their 300 s deadline and each connection's
// head deadline); nullptr: the system clock. Tests install a manual clock.
void set_wait_clock(const core::clock::Clock* clock);
const core::clock::Clock* wait_clock();

// A new random version-4 UUID, 36 characters, lowercase, hyphenated.
std::string new_state_nonce();

namespace detail {
void log_timed_out(std::string_view label, std::chrono::milliseconds limit);
void log_failed(std::string_view label, std::string_view error_text);
}  // namespace detail

// Runs `flow` under `limit`: its result, logging "[auth] {label}: error: {text}"
// when it failed; or, when the limit passes first, cancels it, requests `stop`,
// logs "[auth] {label}: timed out after {seconds}s" and fails with
// "auth_timeout". A limit too large for the steady clock means no limit. Must
// be awaited on a strand (every runtime task runs on one).
template <class T>
boost::asio::awaitable<Result<T>> run_timed_auth_flow(std::string_view label,
                                                      std::chrono::milliseconds limit,
                                                      boost::asio::awaitable<Result<T>> flow,
                                                      std::stop_source stop) {
  // About 290 years: beyond this the steady clock's time point would overflow.
  constexpr std::chrono::milliseconds representable = std::chrono::hours{24 * 365 * 290};
  Result<T> outcome = error("");
  if (limit > representable) {
    outcome = co_await std::move(flow);
  } else {
    core::async::Timed<Result<T>> timed = co_await core::async::with_deadline(
        std::move(flow), std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit));
    if (!timed.has_value()) {
      stop.request_stop();
      detail::log_timed_out(label, limit);
      co_return error(std::string(server::auth_timeout_text));
    }
    outcome = std::move(*timed);
  }
  if (!outcome.has_value()) detail::log_failed(label, outcome.error());
  co_return outcome;
}

// do_sign_in() under run_timed_auth_flow() with the label "sign_in_with_google"
// or "sign_in_with_microsoft" and 310 s.
boost::asio::awaitable<Result<user::UserProfile>> sign_in(Provider provider);

// One attempt (see the top of this file). Fails with the text of the failing
// step: bind_loopback_port's, consent_url_endpoint's, fetch_consent_url's,
// open_browser_and_wait_for_code's, or the exchange's (network texts, back-end
// error texts, "Backend response parse failed: {}", "User account is
// inactive", the token store's).
boost::asio::awaitable<Result<user::UserProfile>> do_sign_in(Provider provider,
                                                             std::stop_token stop);

// {base}{path}?port={port}&state={state}&code_challenge={challenge}, the state
// and the challenge percent-encoded; the back-end client's creation error text
// when there is no base URL.
Result<std::string> consent_url_endpoint(std::string_view path, std::uint16_t port,
                                         std::string_view state, std::string_view challenge);

// The back end's consent-URL answer.
struct ConsentResp {
  std::string url;
  bool operator==(const ConsentResp&) const = default;
};
constexpr auto json_record(core::json::Tag<ConsentResp>) {
  return core::json::record<ConsentResp>("ConsentResp",
                                         core::json::field<&ConsentResp::url>("url"));
}

// GET `request_url` (with "Authorization: Bearer {token}" when a token is given)
// and the `url` of its answer, or:
//   "Failed to build HTTP client: {}"             the client could not be made
//   "Failed to fetch consent URL: {}"             no answer (also after 15 s)
//   "Failed to parse consent URL response: {}"    2xx but not a ConsentResp
//   auth::token::backend_error(path, status, body) any other status, the path
//                                                 being the URL's /api/... part
boost::asio::awaitable<Result<std::string>> fetch_consent_url(std::string request_url,
                                                              std::optional<std::string> bearer);

// Opens `url` in the default browser, or fails with "Failed to open browser: {}"
// (logged "[auth] {}"). Only https addresses, and http to this machine
// (127.0.0.1, localhost, [::1]), are handed to the browser: a back end must not
// be able to make the desktop launch a local handler.
Status open_in_browser(std::string_view url);

// Opens `consent_url` and waits on `listener` for the redirect carrying `state`
// (auth::server::wait_for_code, on the blocking pool, with the landing page of
// get_post_auth_website_redirect_url()). The code, or "Failed to open browser:
// {}" (the listener closed at once), "auth_timeout", "csrf_state_mismatch", a
// system error text, or the pool's text when the wait ended abnormally.
boost::asio::awaitable<Result<std::string>> open_browser_and_wait_for_code(
    std::string consent_url, server::Listener listener, std::string state, std::stop_token stop);

}  // namespace auth::flows::oauth
