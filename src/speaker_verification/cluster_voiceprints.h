// Staged meeting voiceprints: the embedding of each voice that diarization
// could not identify, kept per meeting (`meeting_cluster_voiceprints`) so the
// user can name the voice after the meeting; and the claim that turns a staged
// voice into a known person, links the voice to them in the meeting and
// removes the staged row.
//
// Blocking database I/O: staging runs on the diarization worker, the rest on
// the blocking pool.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "speaker_verification/context.h"
#include "speaker_verification/records.h"

namespace speaker_verification::cluster_voiceprints {

inline constexpr std::size_t max_name_chars = 64;

// Upserts the row; failures are logged ("[Diarization] stage_failed ...").
void stage_cluster_voiceprint(const Context& context, std::string_view conversation_id,
                              std::string_view cluster_id, std::span<const float> embedding,
                              std::int64_t clean_ms);
// Deletes the row; failures are ignored.
void unstage_cluster_voiceprint(const Context& context, std::string_view conversation_id,
                                std::string_view cluster_id);

// The meeting's staged voices, oldest staging first.
Result<std::vector<StagedClusterRow>> list_staged_clusters(const Context& context,
                                                           std::string_view conversation_id);

// The person id the staged voice now belongs to.
Result<std::string> claim_cluster_speaker(const Context& context, std::string_view conversation_id,
                                          std::string_view cluster_id, std::string_view name,
                                          bool as_new_person);

}  // namespace speaker_verification::cluster_voiceprints

namespace speaker_verification::commands {

Result<std::string> claim_speaker_from_embedding(const Context& context,
                                                 std::span<const float> embedding,
                                                 std::string_view name, std::int64_t clean_ms,
                                                 std::string_view conversation_id,
                                                 std::string_view cluster_id, bool as_new_person);

}  // namespace speaker_verification::commands
