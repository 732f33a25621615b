/*
 * Scores a probe against stored voiceprints and blends a new voiceprint into a stored one. The two
 * operations share no state: the search reads the object's thresholds, while the update is static
 * and takes its cap as an argument. They treat unequal lengths differently, the search scoring
 * them 0 and the update starting over from the new vector.
 */
#include "speaker_verification/matcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "logging/logging.h"
#include "speaker_verification/voiceprint.h"

namespace speaker_verification::matcher {

std::optional<VerificationResult> SpeakerMatcher::find_best_match(
    std::span<const float> probe, const std::vector<Speaker>& people) const {
  // The probe's norm once; per person the same sums cosine_eps() makes, so the
  // similarity reported is cosine_eps(probe, embedding) to the last bit.
  const float probe_norm = std::sqrt(lane_dot(probe, probe));
  constexpr float eps = std::numeric_limits<float>::epsilon();
  auto similarity = [&](const Speaker& p) -> float {
    if (probe.empty() || p.embedding.size() != probe.size()) return 0.0f;
    const float dot = lane_dot(probe, p.embedding);
    const float norm = std::sqrt(lane_dot(p.embedding, p.embedding));
    // A near-zero vector has no direction, so it scores 0 instead of dividing by almost nothing.
    if (probe_norm < eps || norm < eps) return 0.0f;
    return dot / (probe_norm * norm);
  };
  // The first active person with the highest similarity, as a stable sort from
  // highest to lowest would put first; a NaN never moves ahead of a number.
  const Speaker* best = nullptr;
  float best_similarity = 0;
  for (const Speaker& p : people) {
    if (!p.is_active) continue;
    const float s = similarity(p);
    // The strict comparison keeps the earlier person on a tie. Scores of NaN, 0.6, 0.6 select the
    // second person: the NaN is taken first, then gives way to a number.
    const bool better =
        !best || (!std::isnan(s) && (std::isnan(best_similarity) || s > best_similarity));
    if (better) {
      best = &p;
      best_similarity = s;
    }
  }
  // Written as a negated >= so that a NaN is refused as well.
  if (!best || !(best_similarity >= match_threshold)) return std::nullopt;
  return VerificationResult{.speaker_id = best->id,
                            .speaker_name = best->name,
                            .similarity = best_similarity,
                            .is_match = true,
                            .is_high_confidence = best_similarity >= high_confidence_threshold};
}

std::pair<std::vector<float>, std::int32_t> SpeakerMatcher::update_speaker_embedding(
    std::span<const float> stored, std::int32_t count, std::span<const float> fresh,
    std::uint32_t cap) {
  if (stored.size() != fresh.size()) return {{fresh.begin(), fresh.end()}, 1};
  const float s = cosine_eps(stored, fresh);
  // A similarity of 0.79 returns the stored vector and count untouched.
  if (s < 0.8f) {
    logging::write("[Speaker Update] Rejected update: similarity {:.1f}% < 80% threshold",
                   s * 100.0f);
    return {{stored.begin(), stored.end()}, count};
  }
  // Count 2 with cap 5 gives weights 2/3 and 1/3. At count 5 the weights are 1 and 1/5, and the
  // division by the norm below restores unit length. The 64-bit sum keeps count + 1 from
  // overflowing.
  const std::int64_t next = std::min<std::int64_t>(static_cast<std::int64_t>(count) + 1, cap);
  const auto n = static_cast<float>(next);
  const auto c = static_cast<float>(count);
  std::vector<float> v(stored.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = stored[i] * (c / n) + fresh[i] * (1.0f / n);
  float squares = 0;
  for (const float x : v) squares += x * x;
  const float norm = std::sqrt(squares);
  if (norm > 1e-10f) {
    for (float& x : v) x /= norm;
  }
  logging::write("[Speaker Update] Updated embedding: similarity {:.1f}%, count {} -> {}",
                 s * 100.0f, count, next);
  return {std::move(v), static_cast<std::int32_t>(next)};
}

}  // namespace speaker_verification::matcher
