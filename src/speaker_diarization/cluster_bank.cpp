#include "speaker_diarization/cluster_bank.h"

#include <algorithm>

#include "speaker_diarization/cosine.h"
#include "speaker_diarization/detail/vector_sums.h"

namespace speaker_diarization::clustering {

using embedding::cosine_similarity;

void bank_insert(std::vector<Embedding>& bank, std::span<const float> embedding) {
  Embedding copy = unit_normalised(embedding);
  if (bank.empty()) {
    bank.push_back(std::move(copy));
    return;
  }
  const Embedding centroid = derive_centroid(bank);
  const bool outlier = cosine_similarity(copy, centroid) < 0.5f;
  if (bank.size() < bank_capacity) {
    bank.push_back(std::move(copy));
    return;
  }
  if (outlier) return;
  std::size_t nearest = 0;
  float nearest_sim = cosine_similarity(bank[0], centroid);
  for (std::size_t i = 1; i < bank.size(); ++i) {
    const float sim = cosine_similarity(bank[i], centroid);
    if (sim > nearest_sim) {
      nearest_sim = sim;
      nearest = i;
    }
  }
  bank[nearest] = std::move(copy);
}

Embedding mean_vector(std::span<const Embedding> vectors) {
  if (vectors.empty()) return {};
  Embedding sum(vectors.front().size(), 0.0f);
  for (const Embedding& v : vectors) {
    detail::add_into(sum.data(), v.data(), std::min(v.size(), sum.size()));
  }
  return unit_normalised(sum);
}

Embedding derive_centroid(std::span<const Embedding> bank) { return mean_vector(bank); }

std::optional<float> bank_dispersion(std::span<const Embedding> bank) {
  if (bank.size() < 2) return std::nullopt;
  float total = 0.0f;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < bank.size(); ++i) {
    for (std::size_t j = i + 1; j < bank.size(); ++j) {
      total += cosine_similarity(bank[i], bank[j]);
      ++pairs;
    }
  }
  return total / static_cast<float>(pairs);
}

}  // namespace speaker_diarization::clustering
