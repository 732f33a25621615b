// The signed-in session's stored record, the back end's identity and the texts
// of failed sign-in replies.
//
// Tokens is the one record that describes a sign-in: the back-end and Google
// tokens with their expiry times, the profile fields, the time of the last
// successful session check, and the two stamps that tie it to one layout version
// and one back end. The token store keeps it as compact JSON (to_json/from_json);
// everybody else works on copies. Times are Unix seconds (UTC), 0 when unknown;
// a token counts as valid while now < expiry - 60, computed without overflow
// whatever the back end sent (is_valid_at, expiry_after).
//
// current_backend_url() names the back end: BACKEND_URL in a development build
// (speaker/microphone/types.h), else the built-in address, with every trailing
// "/" removed; it is read afresh at every call.
//
// All functions are pure or read only the environment and the file system: any
// thread, never blocking, never failing except the readers, which answer the
// reader's error text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/json.h"
#include "core/result.h"

namespace auth::token {

struct Tokens {
  std::string access_token;     // Google access token; empty when none is held
  std::string refresh_token;    // Google refresh token; empty when none is held
  std::int64_t expires_at = 0;  // of access_token
  std::string google_id;        // may be empty
  std::string email;
  std::string name;
  std::string avatar_url;  // empty when there is none
  std::uint64_t data_version = 0;
  std::int64_t last_cloud_sync_at = 0;
  std::optional<std::string> user_id;  // the back end's user id
  bool is_active = true;
  std::int64_t last_verified_at = 0;  // last successful session check
  std::optional<std::string> backend_access_token;
  std::int64_t backend_access_expires_at = 0;
  std::optional<std::string> backend_refresh_token;
  std::int64_t backend_refresh_expires_at = 0;
  std::uint32_t schema_version = 0;           // the store writes and accepts 2
  std::optional<std::string> backend_origin;  // current_backend_url() when saved

  bool operator==(const Tokens&) const = default;
};

// Keys in the table's order; the first seven are required when read.
constexpr auto json_record(core::json::Tag<Tokens>) {
  using core::json::field;
  constexpr core::json::FieldOptions defaulted{.default_if_missing = true};
  return core::json::record<Tokens>(
      "Tokens", field<&Tokens::access_token>("access_token"),
      field<&Tokens::refresh_token>("refresh_token"), field<&Tokens::expires_at>("expires_at"),
      field<&Tokens::google_id>("google_id"), field<&Tokens::email>("email"),
      field<&Tokens::name>("name"), field<&Tokens::avatar_url>("avatar_url"),
      field<&Tokens::data_version>("data_version", defaulted),
      field<&Tokens::last_cloud_sync_at>("last_cloud_sync_at", defaulted),
      field<&Tokens::user_id>("user_id"), field<&Tokens::is_active>("is_active", defaulted),
      field<&Tokens::last_verified_at>("last_verified_at", defaulted),
      field<&Tokens::backend_access_token>("backend_access_token"),
      field<&Tokens::backend_access_expires_at>("backend_access_expires_at", defaulted),
      field<&Tokens::backend_refresh_token>("backend_refresh_token"),
      field<&Tokens::backend_refresh_expires_at>("backend_refresh_expires_at", defaulted),
      field<&Tokens::schema_version>("schema_version", defaulted),
      field<&Tokens::backend_origin>("backend_origin"));
}

// Compact JSON with every key in the table's order; absent optionals as null.
std::string to_json(const Tokens& tokens);
// The stored text back into a record (auth/stored_json.h): unknown keys skipped;
// a missing required key, a repeated key or a value of the wrong type or range
// fails with the reader's text and position.
Result<Tokens> from_json(std::string_view text);

// --- Token times -----------------------------------------------------------------

// A token is used only while more than this is left before its expiry.
inline constexpr std::int64_t validity_margin_seconds = 60;

// a + b and a - b, held at the int64 limits instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

// now < expiry - 60, for any two values.
bool is_valid_at(std::int64_t now, std::int64_t expiry);
// now + lifetime, for a lifetime the back end sent (a negative one gives a time
// already past).
std::int64_t expiry_after(std::int64_t now, std::int64_t lifetime_seconds);

// --- The back end's address --------------------------------------------------------

// The back-end service of released builds.
inline constexpr std::string_view builtin_backend_url = "https://api.brisvale.app";

// BACKEND_URL exactly as set (also when empty) when `dev_build` and its value is
// valid UTF-8; otherwise the built-in address. Not normalised: the back-end
// client appends paths to it as it is.
std::string configured_backend_url(const core::env::Env& env, bool dev_build);
// configured_backend_url() without any trailing "/".
std::string current_backend_url(const core::env::Env& env, bool dev_build);
// The same for this process: the real environment and dev_build().
std::string current_backend_url();

// --- Failed sign-in replies ----------------------------------------------------------

// The JSON error body of a failed sign-in request: any object whose members
// `code`, `message` and `error` are strings, null or absent.
struct BackendErr {
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::optional<std::string> error;
  bool operator==(const BackendErr&) const = default;
};
constexpr auto json_record(core::json::Tag<BackendErr>) {
  using core::json::field;
  return core::json::record<BackendErr>("BackendErr", field<&BackendErr::code>("code"),
                                        field<&BackendErr::message>("message"),
                                        field<&BackendErr::error>("error"));
}

// The error text of a failed sign-in request `operation` (its path, such as
// "/api/auth/google/exchange"):
//   body reads as BackendErr: "Backend {op} failed ({status}): {reason} [{code}]",
//     reason = message, else code, else error, else the whole body; code or empty;
//   otherwise:                "Backend {op} failed ({status}): {body}".
// The status is written "400 Bad Request" (core/http_client.h's table).
std::string backend_error(std::string_view operation, int status, std::string_view body);

}  // namespace auth::token
