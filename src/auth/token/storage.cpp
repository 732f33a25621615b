#include "auth/token/storage.h"

#include "auth/stored_json.h"

namespace auth::token::storage {

Result<GoogleTokensRecord> read_google_tokens(std::string_view text) {
  return stored_json::read<GoogleTokensRecord>(text);
}

Result<ProfileRecord> read_profile(std::string_view text) {
  return stored_json::read<ProfileRecord>(text);
}

Result<BackendTokensRecord> read_backend_tokens(std::string_view text) {
  return stored_json::read<BackendTokensRecord>(text);
}

Tokens assemble(const GoogleTokensRecord& google, const ProfileRecord& profile,
                const BackendTokensRecord& backend) {
  Tokens tokens;
  tokens.access_token = google.access_token;
  tokens.refresh_token = google.refresh_token;
  tokens.expires_at = google.expires_at;
  tokens.google_id = profile.google_id;
  tokens.email = profile.email;
  tokens.name = profile.name;
  tokens.avatar_url = profile.avatar_url;
  tokens.data_version = profile.data_version;
  tokens.last_cloud_sync_at = profile.last_cloud_sync_at;
  tokens.backend_access_token = backend.backend_access_token;
  tokens.backend_access_expires_at = backend.backend_access_expires_at;
  tokens.backend_refresh_token = backend.backend_refresh_token;
  tokens.backend_refresh_expires_at = backend.backend_refresh_expires_at;
  tokens.schema_version = profile.schema_version;
  tokens.backend_origin = profile.backend_origin;
  return tokens;
}

}  // namespace auth::token::storage
