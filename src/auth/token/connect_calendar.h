// The last step of the Google Calendar grant: the authorization code from the
// loopback callback goes to the back end (POST {base}/api/auth/google/calendar/
// connect with the back-end bearer token), which answers with a Google access
// token that carries the Calendar scope; that token and its expiry replace the
// Google token of the stored sign-in record, every other field kept.
//
// Threads: a coroutine for any strand of the runtime; the record is loaded and
// saved on the blocking pool. The request goes through the shared HTTP client
// with a 30 s limit for the whole request. Neither the code, the verifier nor any token is logged.
//
// Failures, as the Calendar command returns them:
//   "Backend auth required to connect Calendar: {AuthError display text}" (the
//   bearer token of backend_link.h)
//   the back-end client's creation error text; the HTTP client's text when the
//   shared client cannot be built
//   the network-error text (logged "[auth] /auth/google/calendar/connect send
//   failed: {}") when no answer arrives
//   "Calendar connect failed ({status}): {detail}" for a status outside 2xx
//   "Calendar connect parse failed: {}" for a 2xx body that is not a ConnectResp
//   the token store's text when the record cannot be loaded or saved
//   "session changed during Calendar connection" when a sign-out or another
//   account's sign-in came while the request ran (nothing is stored)
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace auth::token::connect_calendar {

inline constexpr std::string_view calendar_session_changed_text =
    "session changed during Calendar connection";

// The whole request, connecting to the last body byte.
inline constexpr std::chrono::seconds request_timeout{30};

// A successful answer; unknown keys ignored.
struct ConnectResp {
  std::string google_access_token;
  std::int64_t google_access_expires_in = 0;  // seconds from now
  bool operator==(const ConnectResp&) const = default;
};
constexpr auto json_record(core::json::Tag<ConnectResp>) {
  using core::json::field;
  return core::json::record<ConnectResp>(
      "ConnectResp", field<&ConnectResp::google_access_token>("google_access_token"),
      field<&ConnectResp::google_access_expires_in>("google_access_expires_in"));
}

// A refusal's body; every key optional, unknown keys ignored.
struct ConnectErr {
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::optional<std::string> error;
  bool operator==(const ConnectErr&) const = default;
};
constexpr auto json_record(core::json::Tag<ConnectErr>) {
  using core::json::field;
  return core::json::record<ConnectErr>("ConnectErr", field<&ConnectErr::code>("code"),
                                        field<&ConnectErr::message>("message"),
                                        field<&ConnectErr::error>("error"));
}

// The detail of a refusal: `message`, else `code`, else `error` of the body read
// as a ConnectErr; the whole body when none is there or it does not read.
std::string refusal_detail(std::string_view body);

// The connect call for `code`, received on the loopback `port`, with the PKCE
// `verifier`, and the storing of its answer (see the top of this file).
boost::asio::awaitable<Status> connect(std::string code, std::uint16_t port, std::string verifier);

}  // namespace auth::token::connect_calendar
