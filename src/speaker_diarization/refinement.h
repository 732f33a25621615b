// Average-linkage grouping and the matrix of window cosines used by the
// clusterer's refinement pass (which splits a cluster that has absorbed a
// second voice). Pure: any thread.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace speaker_diarization::clustering {

// Groups the items of the symmetric similarity matrix `sims` bottom-up: every
// item starts alone; the live pair a < b with the highest linkage (the first in
// (a, b) order on ties) merges while that linkage is at least `threshold`,
// b's items appended to a, and a's linkage to every other group becomes the
// size-weighted mean of a's and b's. Returns the groups in the order of their
// first item, each group's items in merge order.
std::vector<std::vector<std::size_t>> average_linkage_groups(
    const std::vector<std::vector<float>>& sims, float threshold);

// The same on an n×n matrix stored row after row. Both forms read only the
// upper triangle (a < b), the matrix being symmetric.
std::vector<std::vector<std::size_t>> average_linkage_groups(std::span<const float> sims,
                                                             std::size_t n, float threshold);

// `v` scaled to unit length, the norm taken in double precision; a vector
// whose squared norm is not greater than 0 becomes all zeros.
std::vector<float> unit_length(std::span<const float> v);

// The dot product of every two of the unit-length `units` as an n×n matrix
// stored row after row (their cosines, up to float rounding): 0 for an empty
// vector or two of different lengths; the diagonal holds 0.
std::vector<float> unit_cosine_matrix(std::span<const std::vector<float>* const> units);

// The cosine of every two of `vectors`: unit_cosine_matrix() of their
// unit_length() copies.
std::vector<float> cosine_matrix(std::span<const std::vector<float>* const> vectors);

}  // namespace speaker_diarization::clustering
