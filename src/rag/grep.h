// The literal (grep) leg of retrieval: the stored entries whose text holds any
// written form of the question's literal terms (and the caller's extra terms),
// found by LIKE over LOWER(text) (SQLite folds ASCII letters only), ranked by
// the terms they hold, spread over the timeline when the question asks for a
// whole history, each returned as a window of the turn before, the hit and the
// turn after.
//
// Threads: blocking-pool workers; holds the shared connection's lock for the
// whole search. Log tag "[RAG Storage]".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"
#include "rag/models.h"

namespace rag::grep {

inline constexpr std::size_t max_terms = 12;

struct GrepConversationHit {
  models::ConversationEntry entry;
  std::int64_t rowid = 0;
  float score = 0.0F;
};

// Backslash doubled, then "%" and "_" escaped with a backslash.
std::string escape_like(std::string_view text);

// 20 + (characters of the term) / 100 for each group one of whose forms the
// lower-cased text holds.
float score_grep_hit(std::string_view text, const std::vector<std::vector<std::string>>& groups);

// The question's terms, then the extra terms (trimmed, lower-cased, at least 2
// characters, not repeated), at most 12.
std::vector<std::string> collect_terms(std::string_view question,
                                       const std::vector<std::string>& extra_terms);

// The source condition for the scope's ids.
std::string source_condition(const std::optional<std::string>& meeting_id,
                             const std::optional<std::string>& exclude_meeting_id);

// The entry just before (before = true) or just after the hit, under the
// source condition (without "c."), anchored on its meeting or else its speaker.
Result<std::vector<models::ConversationEntry>> adjacent_conversation_entries(
    platform::sqlite::Connection& connection, const GrepConversationHit& hit, bool before,
    std::string_view condition);

// Errors: "SQLite not initialized", the database's text.
Result<std::vector<models::ConversationEntry>> retrieve_grep_context(
    const std::optional<std::string>& speaker_id, const std::optional<std::string>& meeting_id,
    const std::optional<std::string>& exclude_meeting_id, std::string_view question,
    std::uint64_t limit, const std::vector<std::string>& extra_terms);

}  // namespace rag::grep
