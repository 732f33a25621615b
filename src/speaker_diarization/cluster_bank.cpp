/*
 * Keeps a cluster's bank of unit-length embeddings and reduces it to one centroid. bank_insert
 * normalises the newcomer and measures it against the centroid of the bank as it stood before,
 * then at capacity uses that centroid to choose between dropping and replacing. No centroid is
 * stored here, so a caller that holds one must derive it again after an insert.
 */
#include "speaker_diarization/cluster_bank.h"

#include <algorithm>
#include <array>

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
  // Each member's cosine to the centroid (cosine_similarity(member,
  // centroid)), four members per pass over the centroid.
  std::vector<float> sims(bank.size());
  const float centroid_square = detail::dot(centroid, centroid);
  std::size_t i = 0;
  const auto fits = [&](std::size_t k) {
    return bank[k].size() == centroid.size() && !centroid.empty();
  };
  // Stops at the first group of four that has a member of another length; the loop below scores
  // that group and the rest one by one. A full bank of 12 equal lengths takes three passes here.
  for (; i + 4 <= bank.size() && fits(i) && fits(i + 1) && fits(i + 2) && fits(i + 3); i += 4) {
    const auto d = detail::dot_and_square4(
        centroid, {bank[i].data(), bank[i + 1].data(), bank[i + 2].data(), bank[i + 3].data()});
    for (std::size_t k = 0; k < 4; ++k) {
      sims[i + k] = detail::cosine_from(d[k].ab, d[k].bb, centroid_square);
    }
  }
  for (; i < bank.size(); ++i) sims[i] = cosine_similarity(bank[i], centroid);
  std::size_t nearest = 0;
  float nearest_sim = sims[0];
  for (std::size_t k = 1; k < bank.size(); ++k) {
    if (sims[k] > nearest_sim) {
      nearest_sim = sims[k];
      nearest = k;
    }
  }
  bank[nearest] = std::move(copy);
}

Embedding mean_vector(std::span<const Embedding> vectors) {
  if (vectors.empty()) return {};
  Embedding sum(vectors.front().size(), 0.0f);
  // Up to 16 vectors of the full length per sweep over the sum.
  std::array<const float*, 16> rows;
  std::size_t pending = 0;
  const auto flush = [&] {
    detail::add_rows_into(sum.data(), rows.data(), pending, sum.size());
    pending = 0;
  };
  for (const Embedding& v : vectors) {
    if (v.size() < sum.size()) {
      // Pending rows go in first, so vectors are added in list order.
      flush();
      detail::add_into(sum.data(), v.data(), v.size());
      continue;
    }
    rows[pending++] = v.data();
    if (pending == rows.size()) flush();
  }
  // Adds the last group of fewer than 16 rows; a full bank of 12 equal lengths is summed wholly
  // here.
  flush();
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
  // The size check above guarantees at least one pair, so the divisor is not zero; 12 members give
  // 66 pairs.
  return total / static_cast<float>(pairs);
}

}  // namespace speaker_diarization::clustering
