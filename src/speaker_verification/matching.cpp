/*
 * Turns the matcher's answer into the result the commands use, with flags for enrolling and
 * confirming. verify_embedding passes the whole list to the matcher, then uses the returned id to
 * find the full person in that same list. Everything works on the caller's data in memory, and
 * logging does not affect the result.
 */
#include "speaker_verification/matching.h"

#include "logging/logging.h"
#include "speaker_verification/matcher.h"
#include "speaker_verification/voiceprint.h"

namespace speaker_verification::commands::matching {
namespace {
// Lets the log lines print short or empty vectors, with zeros for the absent values, instead of
// reading past the end.
float at_or_zero(std::span<const float> v, std::size_t i) { return i < v.size() ? v[i] : 0.0f; }
}  // namespace

// Confidence is 0 even when someone came close: a best score of 0.74 is not passed on.
VerificationResult no_match() {
  return VerificationResult{.matched = false,
                            .speaker = std::nullopt,
                            .confidence = 0.0f,
                            .needs_enrollment = true,
                            .needs_confirmation = false};
}

VerificationResult verify_embedding(std::span<const float> embedding,
                                    const std::vector<Speaker>& people) {
  logging::write("[Speaker Verification] Comparing against {} stored speakers", people.size());
  // Checked first because the loop computes a cosine per person purely for the log.
  if (logging::enabled()) {
    for (const Speaker& p : people) {
      const std::span<const float> e = p.embedding;
      logging::write(
          "[Speaker Verification] vs '{}': similarity={:.2f}% | embedding: [{:.4f}, {:.4f}, "
          "{:.4f}, ...]",
          p.name, cosine_eps(embedding, e) * 100.0f, at_or_zero(e, 0), at_or_zero(e, 1),
          at_or_zero(e, 2));
    }
  }
  // Default thresholds apply: 0.80 is a match that needs confirmation, 0.93 one that does not, and
  // 0.70 is no match.
  const matcher::SpeakerMatcher matcher;
  const auto best = matcher.find_best_match(embedding, people);
  if (!best) {
    logging::write("[Speaker Verification] NO MATCH - new person detected, needs_enrollment=true");
    return no_match();
  }
  // The matcher hands back only an id and a name, so the full record is looked up here; the first
  // person with that id is taken.
  const Speaker* person = nullptr;
  for (const Speaker& p : people) {
    if (p.id == best->speaker_id) {
      person = &p;
      break;
    }
  }
  logging::write("[Speaker Verification] MATCH: {} (similarity: {:.2f}%, high_confidence: {})",
                 person ? person->name : "unknown", best->similarity * 100.0f,
                 best->is_high_confidence);
  VerificationResult result{.matched = true,
                            .confidence = best->similarity,
                            .needs_enrollment = false,
                            .needs_confirmation = !best->is_high_confidence};
  // `speaker` was left out of the initialiser and stays empty unless the lookup found someone.
  if (person) result.speaker = *person;
  return result;
}

void log_extracted_embedding(std::span<const float> embedding) {
  // Returns early so that no arguments are gathered when logging is off.
  if (!logging::enabled()) return;
  logging::write(
      "[Speaker Verification] Extracted embedding (first 10): [{:.4f}, {:.4f}, {:.4f}, {:.4f}, "
      "{:.4f}, {:.4f}, {:.4f}, {:.4f}, {:.4f}, {:.4f}]",
      at_or_zero(embedding, 0), at_or_zero(embedding, 1), at_or_zero(embedding, 2),
      at_or_zero(embedding, 3), at_or_zero(embedding, 4), at_or_zero(embedding, 5),
      at_or_zero(embedding, 6), at_or_zero(embedding, 7), at_or_zero(embedding, 8),
      at_or_zero(embedding, 9));
  logging::write("[Speaker Verification] Embedding dimension: {}", embedding.size());
}

}  // namespace speaker_verification::commands::matching
