// Entries of the retrieval index: storing one utterance or question (classified
// when no type is given, filtered, embedded, inserted), storing many at once (all
// or none), replacing a meeting's summary entry, clearing a meeting or a speaker
// (entry rows and their vectors together), and the three history reads in time
// order.
//
// Threads: blocking-pool workers; embeddings are computed without the shared
// connection's lock, every write holds it for its own transaction. Log tag
// "[RAG Storage]".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "platform/sqlite/sqlite.h"
#include "rag/models.h"

namespace rag::repository {

// What a caller asks to store; the kind resolution below makes it effective.
struct NewEntry {
  std::string speaker_id;
  std::string text;
  bool verified = false;
  std::optional<std::string> meeting_id;
  std::optional<std::string> entry_type;
  std::optional<std::string> source_kind;
};

// The source kind, speaker and verified flag a store applies: no kind is
// "transcript"; "user_prompt" makes the local user's verified entry; any other
// kind fails with "Unsupported authoritative source kind: {}".
struct EffectiveSource {
  std::string source_kind;
  std::string speaker_id;
  bool verified = false;
};
Result<EffectiveSource> resolve_source(const std::optional<std::string>& source_kind,
                                       std::string speaker_id, bool verified);

// Errors: the source-kind text, "Text rejected by RAG filter (len={}, type={})",
// the embedding's, insert_chunk's.
Result<std::string> store_conversation(
    const NewEntry& entry, const core::clock::Clock& clock = core::clock::system_clock());

// Stores every entry with non-blank text, or none: each is resolved, classified
// and filtered first (the first refusal is the error), all are embedded, then
// written in one transaction. Returns the new ids in input order.
Result<std::vector<std::string>> store_conversations(
    const std::vector<NewEntry>& entries,
    const core::clock::Clock& clock = core::clock::system_clock());

// Replaces the meeting's summary entry: embeds first, then deletes the earlier
// summary entries with their vectors and inserts the new one in one
// transaction. Errors: "Cannot index an empty summary", "Database not
// initialized. Call init_rag first.", the embedding's, the database's.
Result<std::string> store_meeting_summary(
    std::string_view conversation_id, std::string_view summary,
    const core::clock::Clock& clock = core::clock::system_clock());

// Errors: "Database not initialized. Call init_rag first.", "Failed to delete
// conversations: {}".
Status clear_meeting_conversations(std::string_view meeting_id);
Status clear_speaker_conversations(std::string_view speaker_id);

// One row of id, speaker_id, text, timestamp, embedding, verified, meeting_id,
// entry_type, source_kind; the first column of the wrong type is the error.
Result<models::ConversationEntry> parse_conversation_row(const platform::sqlite::Statement& row);

Result<std::vector<models::ConversationEntry>> get_meeting_history(
    std::string_view meeting_id, std::uint64_t limit,
    const std::optional<std::vector<std::string>>& entry_types);
Result<std::vector<models::ConversationEntry>> get_speaker_history(std::string_view speaker_id,
                                                                   std::uint64_t limit);
Result<models::SpeakerPreamble> get_speaker_history_preamble(
    std::string_view speaker_id, const std::optional<std::string>& current_meeting_id,
    std::uint64_t limit);

// A new random version 4 UUID, lower-case and hyphenated.
std::string new_id();

}  // namespace rag::repository
