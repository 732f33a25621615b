#include "speaker_verification/matcher.h"

#include <algorithm>
#include <cmath>

#include "logging/logging.h"
#include "speaker_verification/voiceprint.h"

namespace speaker_verification::matcher {

std::optional<VerificationResult> SpeakerMatcher::find_best_match(
    std::span<const float> probe, const std::vector<Speaker>& people) const {
  std::vector<VerificationResult> candidates;
  for (const Speaker& p : people) {
    if (!p.is_active) continue;
    const float s = cosine_eps(probe, p.embedding);
    candidates.push_back({.speaker_id = p.id,
                          .speaker_name = p.name,
                          .similarity = s,
                          .is_match = s >= match_threshold,
                          .is_high_confidence = s >= high_confidence_threshold});
  }
  if (candidates.empty()) return std::nullopt;
  // Highest first; a NaN ranks below every number, equals keep their order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (std::isnan(a.similarity)) return false;
    if (std::isnan(b.similarity)) return true;
    return a.similarity > b.similarity;
  });
  if (!candidates.front().is_match) return std::nullopt;
  return candidates.front();
}

std::pair<std::vector<float>, std::int32_t> SpeakerMatcher::update_speaker_embedding(
    std::span<const float> stored, std::int32_t count, std::span<const float> fresh,
    std::uint32_t cap) {
  if (stored.size() != fresh.size()) return {{fresh.begin(), fresh.end()}, 1};
  const float s = cosine_eps(stored, fresh);
  if (s < 0.8f) {
    logging::write("[Speaker Update] Rejected update: similarity {:.1f}% < 80% threshold",
                   s * 100.0f);
    return {{stored.begin(), stored.end()}, count};
  }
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
