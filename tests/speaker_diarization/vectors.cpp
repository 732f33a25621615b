/*
 * Builds test vectors whose cosines to one another are dictated by the caller, and measures
 * cosines with a loop of its own. Plain axis vectors serve as starting targets; solving a small
 * linear system then yields a unit vector at the requested angles. Sums run in double and narrow
 * to float only at the end.
 */
#include "speaker_diarization/vectors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace diar_test {

Vec axis(std::size_t i) {
  Vec v(dim, 0.0f);
  v[i] = 1.0f;
  return v;
}

float cosine(const Vec& a, const Vec& b) {
  double dot = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return static_cast<float>(dot / std::sqrt(aa * bb));
}

Vec with_cosines(const std::vector<std::pair<Vec, float>>& targets, std::size_t free_axis) {
  // v = Σ x_j c_j with Gram matrix G x = t, then the free axis tops the norm up to 1.
  const std::size_t k = targets.size();
  std::vector<std::vector<double>> g(k, std::vector<double>(k + 1, 0.0));
  for (std::size_t i = 0; i < k; ++i) {
    EXPECT_EQ(targets[i].first[free_axis], 0.0f);
    for (std::size_t j = 0; j < k; ++j) {
      double dot = 0;
      for (std::size_t d = 0; d < dim; ++d)
        dot += double(targets[i].first[d]) * targets[j].first[d];
      g[i][j] = dot;
    }
    g[i][k] = targets[i].second;
  }
  // Gauss-Jordan elimination clears column c in every other row, so each unknown can be read off
  // as g[j][k] / g[j][j]. Picking the largest pivot limits rounding error.
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < k; ++r) {
      if (std::fabs(g[r][c]) > std::fabs(g[pivot][c])) pivot = r;
    }
    std::swap(g[c], g[pivot]);
    for (std::size_t r = 0; r < k; ++r) {
      if (r == c) continue;
      const double f = g[r][c] / g[c][c];
      for (std::size_t j = c; j <= k; ++j) g[r][j] -= f * g[c][j];
    }
  }
  std::vector<double> v(dim, 0.0);
  for (std::size_t j = 0; j < k; ++j) {
    const double x = g[j][k] / g[j][j];
    for (std::size_t d = 0; d < dim; ++d) v[d] += x * targets[j].first[d];
  }
  double squares = 0;
  for (const double x : v) squares += x * x;
  EXPECT_LE(squares, 1.0) << "cosines not reachable";
  // One target at 0.6 gives squares = 0.36 and a free part of 0.8. EXPECT_LE does not stop the
  // function, so the clamp keeps the root real.
  v[free_axis] = std::sqrt(std::max(0.0, 1.0 - squares));
  Vec out(dim);
  for (std::size_t d = 0; d < dim; ++d) out[d] = static_cast<float>(v[d]);
  return out;
}

}  // namespace diar_test
