// The records the speaker commands exchange with the web interface, and their
// JSON forms: snake_case keys in the declared order, 32-bit floats in their
// shortest text, a non-finite float as null, an absent time as null.
//
//   Speaker              a known person with the stored mean voiceprint
//   SpeakerInfo          a person as the interface lists them (no vector)
//   SpeakerCandidate     a person offered when an enrolment name clashes
//   VerificationResult   the reply of a voice check
//   BufferedStatus       "buffering" with the seconds held, or "done" and a result
//   EnrollOutcome        "enrolled" / "merged" with a person, or "name_exists"
//   SpeakersListResponse `speakers` and `total`
//   StagedClusterRow     one staged meeting voice: `cluster_id`, `clean_ms`
//
// Plain values; pure functions.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"

namespace speaker_verification {

struct Speaker {
  std::string id;
  std::string name;
  std::vector<float> embedding;
  std::int32_t embedding_count = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> last_seen_at;
  bool is_active = true;
};

constexpr auto json_record(core::json::Tag<Speaker>) {
  using core::json::field;
  return core::json::record<Speaker>(
      "Speaker", {}, field<&Speaker::id>("id"), field<&Speaker::name>("name"),
      field<&Speaker::embedding>("embedding"), field<&Speaker::embedding_count>("embedding_count"),
      field<&Speaker::created_at>("created_at"), field<&Speaker::updated_at>("updated_at"),
      field<&Speaker::last_seen_at>("last_seen_at"), field<&Speaker::is_active>("is_active"));
}

}  // namespace speaker_verification

namespace speaker_verification::commands {

struct SpeakerInfo {
  std::string id;
  std::string name;
  std::int32_t embedding_count = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> last_seen_at;
  bool is_active = true;
  bool needs_reenrollment = false;
};

constexpr auto json_record(core::json::Tag<SpeakerInfo>) {
  using core::json::field;
  return core::json::record<SpeakerInfo>(
      "SpeakerInfo", {}, field<&SpeakerInfo::id>("id"), field<&SpeakerInfo::name>("name"),
      field<&SpeakerInfo::embedding_count>("embedding_count"),
      field<&SpeakerInfo::created_at>("created_at"), field<&SpeakerInfo::updated_at>("updated_at"),
      field<&SpeakerInfo::last_seen_at>("last_seen_at"),
      field<&SpeakerInfo::is_active>("is_active"),
      field<&SpeakerInfo::needs_reenrollment>("needs_reenrollment"));
}

struct SpeakerCandidate {
  std::string id;
  std::string name;
  std::optional<std::int64_t> last_seen_at;
  std::int32_t embedding_count = 0;
  bool needs_reenrollment = false;
};

constexpr auto json_record(core::json::Tag<SpeakerCandidate>) {
  using core::json::field;
  return core::json::record<SpeakerCandidate>(
      "SpeakerCandidate", {}, field<&SpeakerCandidate::id>("id"),
      field<&SpeakerCandidate::name>("name"),
      field<&SpeakerCandidate::last_seen_at>("last_seen_at"),
      field<&SpeakerCandidate::embedding_count>("embedding_count"),
      field<&SpeakerCandidate::needs_reenrollment>("needs_reenrollment"));
}

struct SpeakersListResponse {
  std::vector<SpeakerInfo> speakers;
  std::uint64_t total = 0;
};

constexpr auto json_record(core::json::Tag<SpeakersListResponse>) {
  using core::json::field;
  return core::json::record<SpeakersListResponse>(
      "SpeakersListResponse", {}, field<&SpeakersListResponse::speakers>("speakers"),
      field<&SpeakersListResponse::total>("total"));
}

struct VerificationResult {
  bool matched = false;
  std::optional<Speaker> speaker;
  float confidence = 0;
  bool needs_enrollment = false;
  bool needs_confirmation = false;
};

// The five keys of a verification result, written into an open object.
void write_result_keys(core::json::Writer& writer, const VerificationResult& result);

struct BufferedStatus {
  // Absent while buffering.
  std::optional<VerificationResult> result;
  float accumulated_seconds = 0;
};

enum class OutcomeKind { enrolled, merged, name_exists };

struct EnrollOutcome {
  OutcomeKind kind = OutcomeKind::enrolled;
  SpeakerInfo speaker;                       // enrolled, merged
  std::vector<SpeakerCandidate> candidates;  // name_exists
};

}  // namespace speaker_verification::commands

namespace speaker_verification::cluster_voiceprints {

struct StagedClusterRow {
  std::string cluster_id;
  std::int64_t clean_ms = 0;
};

constexpr auto json_record(core::json::Tag<StagedClusterRow>) {
  using core::json::field;
  return core::json::record<StagedClusterRow>("StagedClusterRow", {},
                                              field<&StagedClusterRow::cluster_id>("cluster_id"),
                                              field<&StagedClusterRow::clean_ms>("clean_ms"));
}

}  // namespace speaker_verification::cluster_voiceprints

template <>
struct core::json::Codec<speaker_verification::commands::VerificationResult> {
  static Status read(Value value, speaker_verification::commands::VerificationResult& out);
  static void write(Writer& writer, const speaker_verification::commands::VerificationResult& in);
};

template <>
struct core::json::Codec<speaker_verification::commands::BufferedStatus> {
  static Status read(Value value, speaker_verification::commands::BufferedStatus& out);
  static void write(Writer& writer, const speaker_verification::commands::BufferedStatus& in);
};

template <>
struct core::json::Codec<speaker_verification::commands::EnrollOutcome> {
  static Status read(Value value, speaker_verification::commands::EnrollOutcome& out);
  static void write(Writer& writer, const speaker_verification::commands::EnrollOutcome& in);
};
