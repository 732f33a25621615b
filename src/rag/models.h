// The records of meeting retrieval as the web interface receives them: one
// stored entry, a meeting found by a search (the record the keyword meeting
// search answers with too), a decision found by similarity, a speaker's
// preamble, the two context lanes of the meeting chat and the index statistics.
// Every record writes its keys in declaration order; optional entry fields are
// left out when absent, the decision's speaker name is written as null; 32-bit
// floats are written in their shortest form and non-finite ones as null.
// Plain values; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "db/user_db/keyword_search.h"

namespace rag::models {

// The speaker id of the local user's own typed questions.
inline constexpr std::string_view local_user_speaker = "brisvale-local-user";

struct ConversationEntry {
  std::string id;
  std::string speaker_id;
  std::string text;
  std::int64_t timestamp = 0;
  std::optional<std::vector<float>> embedding;
  bool verified = false;
  std::optional<std::string> meeting_id;
  std::string entry_type;
  std::string source_kind;
};
constexpr auto json_record(core::json::Tag<ConversationEntry>) {
  using core::json::field;
  return core::json::record<ConversationEntry>(
      "ConversationEntry", field<&ConversationEntry::id>("id"),
      field<&ConversationEntry::speaker_id>("speaker_id"), field<&ConversationEntry::text>("text"),
      field<&ConversationEntry::timestamp>("timestamp"),
      field<&ConversationEntry::embedding>("embedding", {.skip_if_none = true}),
      field<&ConversationEntry::verified>("verified"),
      field<&ConversationEntry::meeting_id>("meeting_id", {.skip_if_none = true}),
      field<&ConversationEntry::entry_type>("entry_type"),
      field<&ConversationEntry::source_kind>("source_kind"));
}

// One meeting card found by a search; shared with the keyword meeting search.
using MeetingSearchHit = db::user_db::keyword_search::MeetingSearchHit;

struct DecisionMatch {
  ConversationEntry entry;
  float similarity = 0.0F;
  std::optional<std::string> speaker_name;
};
constexpr auto json_record(core::json::Tag<DecisionMatch>) {
  using core::json::field;
  return core::json::record<DecisionMatch>("DecisionMatch", field<&DecisionMatch::entry>("entry"),
                                           field<&DecisionMatch::similarity>("similarity"),
                                           field<&DecisionMatch::speaker_name>("speaker_name"));
}

struct SpeakerPreamble {
  std::vector<ConversationEntry> entries;
  std::uint64_t meeting_count = 0;
};
constexpr auto json_record(core::json::Tag<SpeakerPreamble>) {
  using core::json::field;
  return core::json::record<SpeakerPreamble>(
      "SpeakerPreamble", field<&SpeakerPreamble::entries>("entries"),
      field<&SpeakerPreamble::meeting_count>("meeting_count"));
}

struct MeetingContextLanes {
  std::vector<ConversationEntry> current_meeting_evidence;
  std::vector<ConversationEntry> persistent_speaker_memory;
};
constexpr auto json_record(core::json::Tag<MeetingContextLanes>) {
  using core::json::field;
  return core::json::record<MeetingContextLanes>(
      "MeetingContextLanes",
      field<&MeetingContextLanes::current_meeting_evidence>("currentMeetingEvidence"),
      field<&MeetingContextLanes::persistent_speaker_memory>("persistentSpeakerMemory"));
}

// A name and its count, written as a two-element array [name, count].
struct NamedCount {
  std::string name;
  std::uint64_t count = 0;
};

struct RagStatistics {
  std::uint64_t total_conversations = 0;
  std::uint64_t total_speakers = 0;
  std::uint64_t total_meetings = 0;
  std::uint64_t total_decisions = 0;
  std::uint64_t total_action_items = 0;
  std::vector<NamedCount> speaker_counts;
  std::vector<NamedCount> meeting_counts;
  std::uint64_t database_size_bytes = 0;
  std::string embedding_model;
  std::string vector_store;
  // Whether the vector leg takes part in searches: the sentence model is loaded
  // and works. Without it literal and full-text search carry retrieval.
  bool vector_leg_available = false;
  // Entries whose vector is in the working model's space (the rest wait to be
  // embedded again); 0 without a working model.
  std::uint64_t vectors_in_model_space = 0;
};
constexpr auto json_record(core::json::Tag<RagStatistics>) {
  using core::json::field;
  return core::json::record<RagStatistics>(
      "RagStatistics", field<&RagStatistics::total_conversations>("total_conversations"),
      field<&RagStatistics::total_speakers>("total_speakers"),
      field<&RagStatistics::total_meetings>("total_meetings"),
      field<&RagStatistics::total_decisions>("total_decisions"),
      field<&RagStatistics::total_action_items>("total_action_items"),
      field<&RagStatistics::speaker_counts>("speaker_counts"),
      field<&RagStatistics::meeting_counts>("meeting_counts"),
      field<&RagStatistics::database_size_bytes>("database_size_bytes"),
      field<&RagStatistics::embedding_model>("embedding_model"),
      field<&RagStatistics::vector_store>("vector_store"),
      field<&RagStatistics::vector_leg_available>("vector_leg_available"),
      field<&RagStatistics::vectors_in_model_space>("vectors_in_model_space"));
}

}  // namespace rag::models

template <>
struct core::json::Codec<rag::models::NamedCount> {
  static Status read(Value value, rag::models::NamedCount& out);
  static void write(Writer& writer, const rag::models::NamedCount& in);
};
