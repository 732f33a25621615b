// Searches about the past: meetings whose stored talk matches a query (vector
// and full-text legs of 40 candidates fused by rank, one hit per meeting card)
// and earlier decisions or action items similar to a text (the vector leg over
// those entry types, kept from a similarity threshold; the similar-decision
// form drops an entry whose text is the query itself).
//
// Both need the sentence model for meaning: without it (the hash fallback)
// meeting search is its full-text leg alone and decision search finds nothing.
// With it, a vector hit of meeting search counts only from a similarity of
// meeting_search_min_similarity: the nearest entries of a store are always
// some entries, related to the query or not.
//
// Threads: blocking-pool workers. Log tag "[RAG Storage]".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "rag/models.h"

namespace rag::retrieval {

inline constexpr std::uint64_t meeting_search_candidates = 40;
inline constexpr std::size_t snippet_chars = 140;
// The least similarity of a vector hit of meeting search (all-MiniLM-L6-v2
// puts unrelated sentences mostly below 0.2 and paraphrases above 0.5).
inline constexpr float meeting_search_min_similarity = 0.3F;

// Errors: the embedding's, "meeting search dense leg failed: {}", "meeting
// search sparse leg failed: {}", "SQLite not initialized", the database's.
Result<std::vector<models::MeetingSearchHit>> search_meetings(std::string_view query,
                                                              std::uint64_t limit);

Result<std::vector<models::DecisionMatch>> search_decisions_via_vec_storage(std::string_view query,
                                                                            std::uint64_t limit,
                                                                            float threshold);
// The speaker id is only logged by the command: the search covers every speaker.
Result<std::vector<models::DecisionMatch>> retrieve_decisions_global(
    std::string_view query, const std::optional<std::string>& speaker_id, std::uint64_t limit,
    float threshold);
// The meeting id is only logged by the command: the search covers every meeting.
Result<std::vector<models::DecisionMatch>> retrieve_similar_decisions(std::string_view meeting_id,
                                                                      std::string_view query,
                                                                      std::uint64_t limit,
                                                                      float threshold);

}  // namespace rag::retrieval
