// Records the back end sends in its replies, read by the strict record reader
// (core/json.h): keys matched exactly and in any order, unknown keys skipped, a
// repeated key refused, a missing required key refused.
//
// Plain value types.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace db::backend::types {

// The back end's user record.
struct BackendUser {
  std::string id;
  std::string email;
  std::string display_name;
  std::optional<std::string> avatar_url;  // absent or null: no avatar
  bool is_active = false;
  bool operator==(const BackendUser&) const = default;
};
constexpr auto json_record(core::json::Tag<BackendUser>) {
  using core::json::field;
  return core::json::record<BackendUser>(
      "BackendUser", field<&BackendUser::id>("id"), field<&BackendUser::email>("email"),
      field<&BackendUser::display_name>("display_name"),
      field<&BackendUser::avatar_url>("avatar_url"), field<&BackendUser::is_active>("is_active"));
}

// The reply to a meeting start: the back end's meeting id and the session token
// the interface presents to the speech-to-text socket. expires_at is required
// but not used.
struct MeetingSession {
  std::string meeting_id;
  std::string meeting_session_token;
  std::string expires_at;
  bool operator==(const MeetingSession&) const = default;
};
constexpr auto json_record(core::json::Tag<MeetingSession>) {
  using core::json::field;
  return core::json::record<MeetingSession>(
      "MeetingSession", field<&MeetingSession::meeting_id>("meeting_id"),
      field<&MeetingSession::meeting_session_token>("meeting_session_token"),
      field<&MeetingSession::expires_at>("expires_at"));
}

// The reply to an avatar upload.
struct AvatarUploadResponse {
  std::string avatar_url;
  bool operator==(const AvatarUploadResponse&) const = default;
};
constexpr auto json_record(core::json::Tag<AvatarUploadResponse>) {
  return core::json::record<AvatarUploadResponse>(
      "AvatarUploadResponse", core::json::field<&AvatarUploadResponse::avatar_url>("avatar_url"));
}

// The reply to an intent classification.
struct IntentResp {
  std::string intent;
  bool operator==(const IntentResp&) const = default;
};
constexpr auto json_record(core::json::Tag<IntentResp>) {
  return core::json::record<IntentResp>("IntentResp",
                                        core::json::field<&IntentResp::intent>("intent"));
}

// One language offered for transcription or output. Read from an object or
// from an array of its values in field order (the first two required); written
// as an object with every key.
struct LanguageOption {
  std::string code;
  std::string label;
  bool recommended = false;
  bool operator==(const LanguageOption&) const = default;
};
constexpr auto json_record(core::json::Tag<LanguageOption>) {
  using core::json::field;
  return core::json::record<LanguageOption>(
      "LanguageOption", {.accept_array = true}, field<&LanguageOption::code>("code"),
      field<&LanguageOption::label>("label"),
      field<&LanguageOption::recommended>("recommended", {.default_if_missing = true}));
}

// A user's language settings, read and written by the same rules.
struct UserLanguagePreferences {
  std::string transcription_language;
  std::string output_language;
  std::vector<LanguageOption> transcription_options;
  std::vector<LanguageOption> output_options;
  bool operator==(const UserLanguagePreferences&) const = default;
};
constexpr auto json_record(core::json::Tag<UserLanguagePreferences>) {
  using core::json::field;
  constexpr core::json::FieldOptions defaulted{.default_if_missing = true};
  return core::json::record<UserLanguagePreferences>(
      "UserLanguagePreferences", {.accept_array = true},
      field<&UserLanguagePreferences::transcription_language>("transcription_language"),
      field<&UserLanguagePreferences::output_language>("output_language"),
      field<&UserLanguagePreferences::transcription_options>("transcription_options", defaulted),
      field<&UserLanguagePreferences::output_options>("output_options", defaulted));
}

}  // namespace db::backend::types
