#include "speaker_diarization/window_cosines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "speaker_diarization/refinement.h"

namespace {

using speaker_diarization::clustering::unit_cosine_matrix;
using speaker_diarization::clustering::unit_length;
using speaker_diarization::clustering::WindowCosines;

std::vector<std::uint32_t> bits_of(const std::vector<float>& values) {
  std::vector<std::uint32_t> out;
  for (const float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
  return out;
}

// The matrix with every value below the diagonal set to 0.
std::vector<float> upper_triangle(std::vector<float> matrix, std::size_t n) {
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b <= a; ++b) matrix[a * n + b] = 0.0f;
  }
  return matrix;
}

// Passes over random samples of a pool of windows, as a growing cluster's
// refinement makes them: every matrix must equal the one computed afresh,
// also after a window got new content under a new key, after evictions, and
// for windows no cosine can be taken of.
TEST(WindowCosines, EveryPassEqualsTheMatrixComputedAfresh) {
  std::mt19937 rng(12);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const auto random_vector = [&](std::size_t size) {
    std::vector<float> v(size);
    for (float& x : v) x = noise(rng);
    return v;
  };
  std::vector<std::vector<float>> pool;
  for (int i = 0; i < 60; ++i) pool.push_back(unit_length(random_vector(192)));
  pool[7] = {};                               // empty
  pool[11] = unit_length(random_vector(13));  // another length
  pool[19].assign(192, 0.0f);                 // no direction

  const struct {
    std::size_t capacity;
    std::size_t picks;
  } cases[] = {{512, 40}, {24, 20}, {24, 30}};
  for (const auto& k : cases) {
    WindowCosines cache(k.capacity);
    std::vector<std::vector<float>> windows = pool;
    std::vector<std::uint64_t> keys(windows.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = 1000 + i;
    for (int pass = 0; pass < 40; ++pass) {
      if (pass % 9 == 8) {  // new content, new key
        windows[3] = unit_length(random_vector(192));
        keys[3] = 5000 + static_cast<std::uint64_t>(pass);
      }
      std::vector<std::uint64_t> seqs;
      std::vector<const std::vector<float>*> vectors;
      std::uniform_int_distribution<std::size_t> any(0, windows.size() - 1);
      std::vector<bool> taken(windows.size(), false);
      while (seqs.size() < k.picks) {
        const std::size_t i = any(rng);
        if (taken[i]) continue;
        taken[i] = true;
        seqs.push_back(keys[i]);
        vectors.push_back(&windows[i]);
      }
      ASSERT_EQ(bits_of(upper_triangle(cache.matrix(seqs, vectors), seqs.size())),
                bits_of(upper_triangle(unit_cosine_matrix(vectors), seqs.size())))
          << "capacity " << k.capacity << ", " << k.picks << " windows, pass " << pass;
      EXPECT_LE(cache.size(), k.capacity);
    }
  }
}

}  // namespace
