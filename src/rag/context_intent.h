// What kind of context a question to the assistant needs ("blockers",
// "action_items", "status_update", "comparison", "meeting_recap",
// "draft_response", "conversation_answer"), by the cosine similarity of its
// sentence embedding to four example phrases per label; no label when the
// sentence model is not loaded or switched off, when the best label scores below 0.35 or leads
// the runner-up by less than 0.04.
//
// Threads: blocking-pool workers; the example phrases are embedded once per
// embedder, at the first classification that finds the model loaded. Log tag
// "[context-intent]".
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace rag::embedding {
class TextEmbedding;
}  // namespace rag::embedding

namespace rag::context_intent {

inline constexpr float min_score = 0.35F;
inline constexpr float min_margin = 0.04F;

struct LabelScore {
  std::string label;
  float score = 0.0F;
};

// The decision over per-exemplar scores (label, score) in table order: best
// per label, stable sort, the thresholds. Pure.
std::optional<std::string> decide(const std::vector<LabelScore>& exemplar_scores);

// Errors: the question's embedding error.
Result<std::optional<std::string>> classify_context_intent(std::string_view query);
// The same on another embedder (tests); the exemplar set is built per embedder.
Result<std::optional<std::string>> classify_context_intent(embedding::TextEmbedding& embedder,
                                                           std::string_view query);

}  // namespace rag::context_intent
