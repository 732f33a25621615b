/*
 * Computes cosine similarity through the shared sum helpers, and scales vectors to unit length on
 * a copy.
 */
#include "speaker_diarization/cosine.h"

#include <cmath>

#include "speaker_diarization/detail/vector_sums.h"

namespace speaker_diarization::embedding {

float cosine_similarity(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size() || a.empty()) return 0.0f;
  const detail::CosineTerms t = detail::cosine_terms(a, b);
  return detail::cosine_from(t.ab, t.aa, t.bb);
}

}  // namespace speaker_diarization::embedding

namespace speaker_diarization::clustering {

std::vector<float> unit_normalised(std::span<const float> v) {
  std::vector<float> out(v.begin(), v.end());
  float squares = 0.0f;
  for (const float x : v) squares += x * x;
  // Skips the division for an all-zero vector, which would otherwise yield NaN. For {3, 4},
  // squares is 25 and the result {0.6, 0.8}.
  if (squares > 0.0f) {
    const float norm = std::sqrt(squares);
    for (float& x : out) x /= norm;
  }
  return out;
}

}  // namespace speaker_diarization::clustering
