#include "speaker_diarization/cosine.h"

#include <cmath>

namespace speaker_diarization::embedding {

float cosine_similarity(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size() || a.empty()) return 0.0f;
  float dot = 0.0f, aa = 0.0f, bb = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  if (!(aa > 0.0f) || !(bb > 0.0f)) return 0.0f;
  return dot / (std::sqrt(aa) * std::sqrt(bb));
}

}  // namespace speaker_diarization::embedding

namespace speaker_diarization::clustering {

std::vector<float> unit_normalised(std::span<const float> v) {
  std::vector<float> out(v.begin(), v.end());
  float squares = 0.0f;
  for (const float x : v) squares += x * x;
  if (squares > 0.0f) {
    const float norm = std::sqrt(squares);
    for (float& x : out) x /= norm;
  }
  return out;
}

}  // namespace speaker_diarization::clustering
