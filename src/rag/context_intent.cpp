/*
 * Labels a question by comparing its embedding with those of fixed example phrases. The phrases
 * are embedded once per embedder and kept for the life of the process; each question is then
 * embedded, scored against every stored phrase, and the scores go to decide, which picks a label
 * or declines. Scores mean something only between vectors of the sentence model, so hash fallbacks
 * are rejected both when the set is built and when the question is embedded.
 */
#include "rag/context_intent.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "core/debug_text.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "rag/embedding.h"

namespace rag::context_intent {
namespace {

struct Exemplar {
  std::string_view label;
  std::array<std::string_view, 4> phrases;
};

// With 7 labels of 4 phrases, a complete set holds 28 vectors. Table order carries through to the
// scores, where it settles the order of equal labels. A new label must fill all four phrases,
// since an unfilled slot would be an empty text that cannot be embedded.
constexpr std::array<Exemplar, 7> exemplar_table = {{
    {"blockers",
     {"what is blocking us", "what is stopping progress", "what is in our way",
      "what risks are we facing"}},
    {"action_items",
     {"what do we need to do next", "who is doing what", "what are the follow ups",
      "what should happen after this"}},
    {"status_update",
     {"where are things right now", "how is the work going", "give the daily update",
      "what is the current progress"}},
    {"comparison",
     {"how do these two differ", "which option is better", "what changed between them",
      "what is the gap here"}},
    {"meeting_recap",
     {"what happened so far", "go over the discussion", "what did we cover",
      "give the overall picture"}},
    {"draft_response",
     {"how do i reply to that", "help me answer them", "how should i put this",
      "give me the wording"}},
    {"conversation_answer",
     {"tell me more about that", "why is that the case", "explain that point",
      "what does that mean"}},
}};

struct ExemplarVector {
  std::string label;
  std::vector<float> vector;
};

// The flag and its vectors live together so that each embedder is built exactly once. A once_flag
// can be neither copied nor moved, so the set has to be created in place, as the map's operator[]
// does.
struct ExemplarSet {
  std::once_flag built;
  std::vector<ExemplarVector> vectors;
};

// The lock covers only the lookup or insertion. The returned reference stays valid afterwards
// because std::map never moves its nodes, and the map is never deleted, so workers still running
// at process exit can use it.
ExemplarSet& exemplars_for(embedding::TextEmbedding& embedder) {
  static std::mutex mutex;
  static auto* const sets = new std::map<const embedding::TextEmbedding*, ExemplarSet>();
  std::lock_guard lock(mutex);
  return (*sets)[&embedder];
}

// Concurrent first callers wait in call_once until the set is complete, after which the vectors
// are only read and need no lock. A phrase that fails is left out and not tried again, so a label
// may have fewer than four vectors.
const std::vector<ExemplarVector>& build_exemplars(embedding::TextEmbedding& embedder) {
  ExemplarSet& set = exemplars_for(embedder);
  std::call_once(set.built, [&] {
    for (const Exemplar& exemplar : exemplar_table) {
      for (const std::string_view phrase : exemplar.phrases) {
        Result<embedding::Embedding> vector = embedder.embed(phrase);
        // embed reports a failed model run by a hash-space vector instead of an error, so that
        // case is turned into an error here and takes the same skip path.
        if (vector.has_value() && vector->space == embedding::hash_space) {
          vector = error("the model run failed");
        }
        if (!vector.has_value()) {
          logging::write("[context-intent] exemplar_embed_failed phrase={} error={}",
                         core::debug_text::quoted(phrase), vector.error());
          continue;
        }
        set.vectors.push_back({std::string(exemplar.label), std::move(vector->values)});
      }
    }
  });
  return set.vectors;
}

// Equals the cosine similarity because model vectors arrive already scaled to length 1. Stopping
// at the shorter length keeps the reads in bounds.
float dot(const std::vector<float>& a, const std::vector<float>& b) {
  float sum = 0.0F;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace

std::optional<std::string> decide(const std::vector<LabelScore>& exemplar_scores) {
  std::vector<LabelScore> labels;
  for (const LabelScore& s : exemplar_scores) {
    auto it = std::find_if(labels.begin(), labels.end(),
                           [&](const LabelScore& l) { return l.label == s.label; });
    if (it == labels.end()) {
      labels.push_back(s);
    } else if (s.score > it->score) {
      it->score = s.score;
    }
  }
  if (labels.empty()) return std::nullopt;
  // strong_order gives a total order over floats, which the sort requires. Equal scores keep
  // first-seen order, though a tie at the top has margin 0 and is declined anyway.
  std::stable_sort(labels.begin(), labels.end(), [](const LabelScore& a, const LabelScore& b) {
    return std::strong_order(a.score, b.score) > 0;
  });
  const float best = labels[0].score;
  // A lone label is measured against 0, so its margin equals its score.
  const float runner_up = labels.size() > 1 ? labels[1].score : 0.0F;
  const float margin = best - runner_up;
  if (best < min_score || margin < min_margin) {
    logging::write("[context-intent] declined label={} score={:.3f} margin={:.3f}",
                   core::debug_text::quoted(labels[0].label), best, margin);
    return std::nullopt;
  }
  logging::write("[context-intent] matched label={} score={:.3f} margin={:.3f}",
                 core::debug_text::quoted(labels[0].label), best, margin);
  return labels[0].label;
}

// A blank question gets no label rather than the error embed would return for it.
Result<std::optional<std::string>> classify_context_intent(embedding::TextEmbedding& embedder,
                                                           std::string_view query) {
  const std::string_view trimmed = core::utf8::trim_white_space(query);
  if (trimmed.empty()) return std::optional<std::string>{};
  // A switched-off model counts as missing: the hash embeddings it leaves behind
  // point every text in its own direction, so any label would be noise.
  if (!embedder.model_working()) {
    logging::write("[context-intent] declined reason=onnx_unavailable");
    return std::optional<std::string>{};
  }
  // Built only after the model check: without a model every phrase would be hashed and skipped,
  // and the spent once flag would leave the set empty from then on.
  const std::vector<ExemplarVector>& exemplars = build_exemplars(embedder);
  if (exemplars.empty()) return std::optional<std::string>{};
  BV_ASSIGN_OR_RETURN(const embedding::Embedding question, embedder.embed(trimmed));
  // The model can still fail on this very question after the check above, which shows only in the
  // space of the result.
  if (question.space == embedding::hash_space) {
    logging::write("[context-intent] declined reason=onnx_unavailable");
    return std::optional<std::string>{};
  }
  std::vector<LabelScore> scores;
  scores.reserve(exemplars.size());
  for (const ExemplarVector& e : exemplars) {
    scores.push_back({e.label, dot(question.values, e.vector)});
  }
  return decide(scores);
}

Result<std::optional<std::string>> classify_context_intent(std::string_view query) {
  return classify_context_intent(embedding::instance(), query);
}

}  // namespace rag::context_intent
