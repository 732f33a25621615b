// The last step of every browser-based sign-in: the one-time code from the
// loopback callback is exchanged at the back end for the back end's tokens and
// the user's account, and the answer becomes the stored sign-in record.
//
//   Result<LoginOutcome> in = co_await exchange_oauth_from_browser(
//       "google", code, pkce.verifier, std::nullopt, listener.port);
//
// login_via_backend_with_ticket() sends any exchange body (with `source` "app"
// and, when the machine id is known, `device_id`) to the back end's base URL
// (backend_link::environment(), the process's back-end client once installed)
// on the shared HTTP client with a 30 s limit, reads the login response strictly,
// refuses an inactive account and hands the rest to persist_login().
//
// persist_login() raises the session generation (so work begun for the
// previous session writes nothing from then on), replaces the stored record
// whole, empties the token store's cache and keeps the database key, bound to
// the user's id, in its item. Once login_via_backend_with_ticket() has begun
// the save it ignores cancellation until the save has ended, so a time limit
// around the attempt reports the save's true outcome. Nothing is stored before the record's save; a
// failure of the key's save is reported on standard error and does not fail the sign-in. Detailed
// log lines carry the user id and the token lifetimes, never a token, code, verifier or key.
//
// Threads: the awaitables run on any executor and resume on their own; the
// store's blocking calls run on the blocking pool. persist_login() itself
// blocks for the token store's item operations (any thread).
//
// Failures are the texts the sign-in flows show unchanged: the base URL's
// error, the HTTP client's, the network texts of net_error, backend_error()'s
// text for a refused exchange, "Backend response parse failed: {}", "User
// account is inactive", or the token store's save error.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "auth/token.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"

namespace auth::token {

// The account inside a login response.
struct LoginUser {
  std::string id;
  std::string email;
  std::string display_name;
  std::optional<std::string> avatar_url;  // missing or null: none
  bool is_active = false;
  bool operator==(const LoginUser&) const = default;
};
constexpr auto json_record(core::json::Tag<LoginUser>) {
  using core::json::field;
  return core::json::record<LoginUser>(
      "LoginUser", field<&LoginUser::id>("id"), field<&LoginUser::email>("email"),
      field<&LoginUser::display_name>("display_name"), field<&LoginUser::avatar_url>("avatar_url"),
      field<&LoginUser::is_active>("is_active"));
}

// The back end's answer to an exchange: unknown keys skipped, repeated keys and
// missing required keys refused.
struct LoginResp {
  std::string access_token;
  std::int64_t access_expires_in = 0;  // seconds from now
  std::string refresh_token;
  std::int64_t refresh_expires_in = 0;  // seconds from now
  LoginUser user;
  std::optional<std::string> google_access_token;
  std::optional<std::int64_t> google_access_expires_in;  // seconds from now
  std::optional<std::string> dek;                        // the user's database key
  std::optional<std::string> web_session_ticket;         // for the web hand-off page
  bool operator==(const LoginResp&) const = default;
};
constexpr auto json_record(core::json::Tag<LoginResp>) {
  using core::json::field;
  return core::json::record<LoginResp>(
      "LoginResp", field<&LoginResp::access_token>("access_token"),
      field<&LoginResp::access_expires_in>("access_expires_in"),
      field<&LoginResp::refresh_token>("refresh_token"),
      field<&LoginResp::refresh_expires_in>("refresh_expires_in"), field<&LoginResp::user>("user"),
      field<&LoginResp::google_access_token>("google_access_token"),
      field<&LoginResp::google_access_expires_in>("google_access_expires_in"),
      field<&LoginResp::dek>("dek"), field<&LoginResp::web_session_ticket>("web_session_ticket"));
}

// What a successful exchange leaves: the saved record and the one-time ticket
// for the web hand-off page, when the back end sent one.
struct LoginOutcome {
  Tokens tokens;
  std::optional<std::string> web_session_ticket;
};

inline constexpr std::string_view inactive_account_text = "User account is inactive";
inline constexpr std::string_view exchange_body_text = "exchange body is not a JSON object";

// The record a login response stands for at Unix time `now` (the ticket plays
// no part): back-end tokens and their expiry times, the Google token when one
// came, the profile, verified and synced now, layout version 2, this back end.
Tokens record_from(const LoginResp& response, std::int64_t now);

// The body of a provider exchange, before login_via_backend_with_ticket adds
// `source` and `device_id`: {code, code_verifier, redirect_uri
// "http://127.0.0.1:{port}", web_state when given}.
nlohmann::json exchange_body(std::string_view code, std::string_view verifier,
                             const std::optional<std::string>& web_state, std::uint16_t port);

// POST "/api/auth/{provider}/exchange" (provider "google" or "microsoft").
boost::asio::awaitable<Result<LoginOutcome>> exchange_oauth_from_browser(
    std::string provider, std::string code, std::string verifier,
    std::optional<std::string> web_state, std::uint16_t port);

// POST `path` with `body` (a JSON object; its keys are written in ascending byte
// order) and sign in with the answer.
boost::asio::awaitable<Result<LoginOutcome>> login_via_backend_with_ticket(std::string path,
                                                                           nlohmann::json body);

// Stores the sign-in record of `response` (the time read once from `clock`) and
// the database key; see above. Returns the saved record.
Result<Tokens> persist_login(const LoginResp& response,
                             const core::clock::Clock& clock = core::clock::system_clock());

}  // namespace auth::token
