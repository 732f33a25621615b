// Operations on a cluster's embedding bank: at most 12 unit-length exemplars
// whose normalised sum is the cluster's centroid. Pure: any thread.
#pragma once
#include <optional>
#include <span>
#include <vector>

namespace speaker_diarization::clustering {

using Embedding = std::vector<float>;

inline constexpr std::size_t bank_capacity = 12;

// Adds a unit-normalised copy of `embedding`. Below capacity it is appended;
// at capacity an outlier (cosine below 0.5 to the bank's centroid) is dropped,
// anything else replaces the member nearest the centroid, so the bank keeps its spread.
void bank_insert(std::vector<Embedding>& bank, std::span<const float> embedding);

// The element-wise sum over the first member's length (a shorter member adds
// only its own elements), unit-normalised; empty for an empty bank.
Embedding derive_centroid(std::span<const Embedding> bank);

// The same computation on any list of vectors.
Embedding mean_vector(std::span<const Embedding> vectors);

// The mean cosine over all pairs; nothing for fewer than 2 members.
std::optional<float> bank_dispersion(std::span<const Embedding> bank);

}  // namespace speaker_diarization::clustering
