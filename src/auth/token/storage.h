// The split form of the stored sign-in record: three items that older versions
// kept instead of the single "google_oauth_tokens" item. The system only reads
// them (the token store rewrites them as the single item); each item is one
// compact JSON object read by the rules of auth/stored_json.h under its own
// record name ("struct GoogleTokensRecord", ...).
//
// Pure functions: any thread, no blocking.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/token.h"
#include "core/json.h"
#include "core/result.h"

namespace auth::token::storage {

// Item "google_oauth_tokens_google".
struct GoogleTokensRecord {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;
  bool operator==(const GoogleTokensRecord&) const = default;
};
constexpr auto json_record(core::json::Tag<GoogleTokensRecord>) {
  using core::json::field;
  return core::json::record<GoogleTokensRecord>(
      "GoogleTokensRecord", field<&GoogleTokensRecord::access_token>("access_token"),
      field<&GoogleTokensRecord::refresh_token>("refresh_token"),
      field<&GoogleTokensRecord::expires_at>("expires_at"));
}

// Item "google_oauth_tokens_profile".
struct ProfileRecord {
  std::string google_id;
  std::string email;
  std::string name;
  std::string avatar_url;
  std::uint64_t data_version = 0;
  std::int64_t last_cloud_sync_at = 0;
  std::uint32_t schema_version = 0;
  std::optional<std::string> backend_origin;
  bool operator==(const ProfileRecord&) const = default;
};
constexpr auto json_record(core::json::Tag<ProfileRecord>) {
  using core::json::field;
  constexpr core::json::FieldOptions defaulted{.default_if_missing = true};
  return core::json::record<ProfileRecord>(
      "ProfileRecord", field<&ProfileRecord::google_id>("google_id"),
      field<&ProfileRecord::email>("email"), field<&ProfileRecord::name>("name"),
      field<&ProfileRecord::avatar_url>("avatar_url"),
      field<&ProfileRecord::data_version>("data_version", defaulted),
      field<&ProfileRecord::last_cloud_sync_at>("last_cloud_sync_at", defaulted),
      field<&ProfileRecord::schema_version>("schema_version", defaulted),
      field<&ProfileRecord::backend_origin>("backend_origin"));
}

// Item "google_oauth_tokens_backend".
struct BackendTokensRecord {
  std::optional<std::string> backend_access_token;
  std::optional<std::string> backend_refresh_token;
  std::int64_t backend_access_expires_at = 0;
  std::int64_t backend_refresh_expires_at = 0;
  bool operator==(const BackendTokensRecord&) const = default;
};
constexpr auto json_record(core::json::Tag<BackendTokensRecord>) {
  using core::json::field;
  constexpr core::json::FieldOptions defaulted{.default_if_missing = true};
  return core::json::record<BackendTokensRecord>(
      "BackendTokensRecord",
      field<&BackendTokensRecord::backend_access_token>("backend_access_token"),
      field<&BackendTokensRecord::backend_refresh_token>("backend_refresh_token"),
      field<&BackendTokensRecord::backend_access_expires_at>("backend_access_expires_at",
                                                             defaulted),
      field<&BackendTokensRecord::backend_refresh_expires_at>("backend_refresh_expires_at",
                                                              defaulted));
}

Result<GoogleTokensRecord> read_google_tokens(std::string_view text);
Result<ProfileRecord> read_profile(std::string_view text);
Result<BackendTokensRecord> read_backend_tokens(std::string_view text);

// The whole record from its three parts. The fields none of them carries take
// the record's defaults: no user id, active, never verified.
Tokens assemble(const GoogleTokensRecord& google, const ProfileRecord& profile,
                const BackendTokensRecord& backend);

}  // namespace auth::token::storage
