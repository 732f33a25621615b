// How a Google token refresh reads: the back end's answer to a successful one,
// its error body and the text a refused one fails with. The refresh itself (its
// lock, request and store update: auth/session/google_token.h) builds on this.
//
// Pure apart from one log line; any thread, no blocking.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace auth::token::refresh {

// The body of a successful refresh; both keys required.
struct RefreshResp {
  std::string google_access_token;
  std::int64_t google_access_expires_in = 0;  // seconds
  bool operator==(const RefreshResp&) const = default;
};
constexpr auto json_record(core::json::Tag<RefreshResp>) {
  using core::json::field;
  return core::json::record<RefreshResp>(
      "RefreshResp", field<&RefreshResp::google_access_token>("google_access_token"),
      field<&RefreshResp::google_access_expires_in>("google_access_expires_in"));
}

// The body of a refused refresh: `code` and `message`, strings, null or absent.
struct ErrBody {
  std::optional<std::string> code;
  std::optional<std::string> message;
  bool operator==(const ErrBody&) const = default;
};
constexpr auto json_record(core::json::Tag<ErrBody>) {
  using core::json::field;
  return core::json::record<ErrBody>("ErrBody", field<&ErrBody::code>("code"),
                                     field<&ErrBody::message>("message"));
}

// The text when Google access was withdrawn and the user must connect again.
inline constexpr std::string_view relogin_required_text = "google_relogin_required";

// The failure of a refresh answered with `status` (outside 200 to 299) and
// `body` (its text as received). When the body reads as ErrBody and its code is
// exactly "google_refresh_revoked" or "no_google_refresh_token", logs
// "[auth::token] Google refresh requires re-login: {code} ({message})" and
// answers relogin_required_text; otherwise "Token refresh failed ({status}):
// {body}" with the status as "401 Unauthorized".
std::string google_refresh_failure(int status, std::string_view body);

}  // namespace auth::token::refresh
