// Synthetic embeddings for the clusterer tests: unit vectors in a 64-wide
// space whose cosines to chosen vectors are set exactly.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

namespace diar_test {

inline constexpr std::size_t dim = 64;

using Vec = std::vector<float>;

// The unit vector along axis `i`.
Vec axis(std::size_t i);

// A unit vector whose cosine to each given unit vector is the given value,
// completed along axis `free_axis`, which none of them may touch. The given
// vectors must be linearly independent and the cosines reachable.
Vec with_cosines(const std::vector<std::pair<Vec, float>>& targets, std::size_t free_axis);

float cosine(const Vec& a, const Vec& b);

}  // namespace diar_test
