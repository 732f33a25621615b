// Scoped retrieval for prompts: grep first, and when the literal hits do not
// fill the count, a vector leg and a full-text leg (30 candidates each) fused by
// reciprocal rank fill the rest; the result is cut to 2,048 bytes of text. The
// two-lane retrieval of a live meeting (the meeting's evidence and the verified
// speaker's memory of earlier meetings, one query embedding for both) and the
// retrieval of meeting summaries (8,192 bytes) sit on top.
//
// Threads: blocking-pool workers; each leg holds the shared connection's lock
// for its own statements. Log tag "[RAG Storage]".
#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "rag/models.h"

namespace rag::retrieval {

inline constexpr std::uint64_t hybrid_candidates = 30;
inline constexpr std::size_t context_byte_budget = 2048;
inline constexpr std::size_t summary_byte_budget = 8192;

struct Global {};
struct Meeting {
  std::string meeting_id;
};
struct Speaker {
  std::string speaker_id;
};
struct PriorMeetings {
  std::string speaker_id;
  std::string exclude_meeting_id;
};

class RetrievalScope {
 public:
  using Variant = std::variant<Global, Meeting, Speaker, PriorMeetings>;
  // Implicit, so that a scope reads Meeting{"m"} where one is expected.
  template <class T>
  requires std::constructible_from<Variant, T> RetrievalScope(T scope)  // NOLINT
      : scope_(std::move(scope)) {}

  // Whether the scope admits the entry (exact byte comparisons).
  bool contains(const models::ConversationEntry& entry) const;
  const Variant& variant() const { return scope_; }

 private:
  Variant scope_;
};

// The leading entries whose text lengths sum to at most `budget` bytes; the
// first entry always stays.
std::vector<models::ConversationEntry> cap_by_bytes(std::vector<models::ConversationEntry> entries,
                                                    std::size_t budget);

// Errors: the grep leg's, the embedding's, "vec_storage {scope} dense|sparse
// search failed: {}".
Result<std::vector<models::ConversationEntry>> retrieve_context_scoped(
    const RetrievalScope& scope, std::string_view query, std::uint64_t limit,
    const std::vector<std::string>& extra_terms,
    std::optional<std::vector<float>>& query_embedding);

// The minimum similarity is accepted and, as the fused scores are rank-based,
// not applied.
Result<std::vector<models::ConversationEntry>> retrieve_context(
    const std::optional<std::string>& speaker_id, const std::optional<std::string>& meeting_id,
    std::string_view query, std::uint64_t limit, std::optional<float> min_similarity,
    const std::optional<std::vector<std::string>>& extra_terms);

Result<models::MeetingContextLanes> retrieve_meeting_context_lanes(
    const std::string& meeting_id, const std::optional<std::string>& verified_speaker_id,
    std::string_view query, std::uint64_t current_limit, std::uint64_t memory_limit,
    std::optional<float> min_similarity,
    const std::optional<std::vector<std::string>>& extra_terms);

Result<std::vector<models::ConversationEntry>> retrieve_summary_context(std::string_view query,
                                                                        std::uint64_t limit);

}  // namespace rag::retrieval
