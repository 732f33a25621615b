#include "speaker_diarization/window_cosines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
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

namespace window_floor_test {

using speaker_diarization::clustering::unit_cosine_matrix;
using speaker_diarization::clustering::unit_length;
using speaker_diarization::clustering::WindowCosines;

bool every_pair_at_least(const std::vector<const std::vector<float>*>& units, float floor) {
  const std::size_t n = units.size();
  const std::vector<float> sims = unit_cosine_matrix(units);
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (!(sims[a * n + b] >= floor)) return false;
    }
  }
  return true;
}

// Two tight voices and a few odd windows: passes drawn mostly from one voice
// (all alike), some mixing in the other voice or an odd window, with windows
// forgotten and taken over between them. The answer must always be the one
// the matrix computed afresh gives, whatever was remembered before.
TEST(WindowCosines, AllAtLeastAgreesWithTheMatrixComputedAfresh) {
  std::mt19937 rng(31);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<std::vector<float>> centres(2, std::vector<float>(64));
  for (auto& c : centres) {
    for (float& x : c) x = noise(rng);
  }
  std::vector<std::vector<float>> pool;
  for (std::size_t i = 0; i < 80; ++i) {
    std::vector<float> v = centres[i < 60 ? 0 : 1];
    for (float& x : v) x += 0.4f * noise(rng);
    pool.push_back(unit_length(v));
  }
  pool[70] = {};                                                 // empty
  pool[71] = unit_length(std::vector<float>(13, 1.0f));          // another length
  pool[72].assign(64, 0.0f);                                     // no direction
  pool[73].assign(64, std::numeric_limits<float>::quiet_NaN());  // broken
  std::vector<std::uint64_t> keys(pool.size());
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = 100 + i;

  const struct {
    std::size_t capacity;
    std::size_t picks;
  } cases[] = {{512, 30}, {40, 30}, {20, 30}};
  for (const auto& k : cases) {
    WindowCosines cache(k.capacity);
    int alike = 0;
    int mixed = 0;
    for (int pass = 0; pass < 60; ++pass) {
      // Every third pass reaches into the whole pool, the rest stay in voice 0.
      std::uniform_int_distribution<std::size_t> any(0, pass % 3 == 2 ? pool.size() - 1 : 59);
      std::vector<std::uint64_t> chosen_keys;
      std::vector<const std::vector<float>*> vectors;
      std::vector<bool> taken(pool.size(), false);
      while (vectors.size() < k.picks) {
        const std::size_t i = any(rng);
        if (taken[i]) continue;
        taken[i] = true;
        chosen_keys.push_back(keys[i]);
        vectors.push_back(&pool[i]);
      }
      const bool expected = every_pair_at_least(vectors, 0.5f);
      (expected ? alike : mixed) += 1;
      ASSERT_EQ(cache.all_at_least(chosen_keys, vectors, 0.5f), expected)
          << "capacity " << k.capacity << ", pass " << pass;
      // The values it remembered on the way are the matrix's.
      ASSERT_EQ(bits_of(upper_triangle(cache.matrix(chosen_keys, vectors), vectors.size())),
                bits_of(upper_triangle(unit_cosine_matrix(vectors), vectors.size())))
          << "capacity " << k.capacity << ", pass " << pass;
    }
    EXPECT_GT(alike, 0);
    EXPECT_GT(mixed, 0);
  }
}

// Two windows far apart stay known as such while another window's slot is
// taken over between the passes that ask about them.
TEST(WindowCosines, AFarPairStaysFarAfterAnotherWindowIsForgotten) {
  const auto unit = [](float x, float y, float z) {
    return unit_length(std::vector<float>{x, y, z});
  };
  const std::vector<float> a = unit(1, 0, 0), b = unit(1, 1, 0), c = unit(0, 1, 0),
                           d = unit(1, 0, 1), e = unit(1, 0.5f, 0);
  WindowCosines cache(4);
  using Units = std::vector<const std::vector<float>*>;
  using Keys = std::vector<std::uint64_t>;
  EXPECT_FALSE(cache.all_at_least(Keys{1, 2, 3}, Units{&a, &b, &c}, 0.5f));  // a and c at 0
  EXPECT_TRUE(cache.all_at_least(Keys{4, 5}, Units{&d, &e}, 0.5f));  // e takes over a's slot
  EXPECT_EQ(cache.size(), 4u);
  // b and c at 0.707, a pair remembered from the first pass.
  EXPECT_TRUE(cache.all_at_least(Keys{2, 3}, Units{&b, &c}, 0.7f));
  EXPECT_FALSE(cache.all_at_least(Keys{2, 3}, Units{&b, &c}, 0.71f));
  EXPECT_FALSE(cache.all_at_least(Keys{3, 4}, Units{&c, &d}, 0.5f));  // a new pair at 0
}

TEST(WindowCosines, AKeyGivenTwiceIsComputedWithoutBeingRemembered) {
  const std::vector<float> x = unit_length(std::vector<float>{1.0f, 0.0f, 0.0f});
  const std::vector<float> y = unit_length(std::vector<float>{1.0f, 1.0f, 0.0f});
  const std::vector<const std::vector<float>*> vectors{&x, &y, &x};
  const std::vector<std::uint64_t> twice{5, 6, 5};
  WindowCosines cache;
  EXPECT_EQ(bits_of(upper_triangle(cache.matrix(twice, vectors), 3)),
            bits_of(upper_triangle(unit_cosine_matrix(vectors), 3)));
  EXPECT_TRUE(cache.all_at_least(twice, vectors, 0.7f));
  EXPECT_FALSE(cache.all_at_least(twice, vectors, 0.8f));
}

}  // namespace window_floor_test

namespace window_complete_set_test {

using speaker_diarization::clustering::unit_cosine_matrix;
using speaker_diarization::clustering::unit_length;
using speaker_diarization::clustering::WindowCosines;

std::vector<std::uint32_t> complete_set_bits(std::vector<float> matrix, std::size_t n) {
  std::vector<std::uint32_t> out;
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b)
      out.push_back(std::bit_cast<std::uint32_t>(matrix[a * n + b]));
  }
  return out;
}

// Windows new to a pass also take their pairs with windows outside it, so
// later passes meet pairs no pass held before; a pass with mostly new windows
// starts the set again, windows of another width join it, and forgotten
// windows leave it. Every pass must still give the matrix computed afresh.
TEST(WindowCosines, PairsLearntBesideAPassAreTheMatrixs) {
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<std::vector<float>> pool;
  for (int i = 0; i < 40; ++i) {
    std::vector<float> v(24);
    for (float& x : v) x = noise(rng);
    pool.push_back(unit_length(v));
  }
  pool[30] = unit_length(std::vector<float>(5, 1.0f));  // another width
  pool[31] = {};                                        // empty
  using Passes = std::vector<std::vector<std::size_t>>;
  const struct {
    std::size_t capacity;
    Passes passes;
  } cases[] = {
      // The set grows by one window a pass; the last passes meet only pairs
      // learnt beside earlier passes.
      {64, {{0, 1, 2, 3, 4, 5}, {6, 0, 1, 2}, {7, 3, 4}, {5, 6, 7}, {1, 7, 6, 3}}},
      // Mostly new windows: the set starts again from the pass; then one of
      // the first windows comes back.
      {64, {{0, 1, 2, 3}, {10, 11, 12, 13, 14, 15, 16, 0}, {1, 10, 16}, {2, 3, 15}}},
      // Another width and an empty vector join the set, then meet others.
      {64, {{0, 1, 2, 3, 4, 5}, {30, 0, 1}, {31, 2, 3}, {30, 31, 4, 5}}},
      // A small capacity forgets members of the set between passes.
      {6, {{0, 1, 2, 3}, {4, 0, 1}, {5, 2}, {6, 3, 4}, {0, 5, 6}, {1, 2, 3, 4}}},
  };
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    WindowCosines cache(cases[c].capacity);
    for (std::size_t p = 0; p < cases[c].passes.size(); ++p) {
      std::vector<std::uint64_t> keys;
      std::vector<const std::vector<float>*> vectors;
      for (const std::size_t i : cases[c].passes[p]) {
        keys.push_back(500 + i);
        vectors.push_back(&pool[i]);
      }
      ASSERT_EQ(complete_set_bits(cache.matrix(keys, vectors), keys.size()),
                complete_set_bits(unit_cosine_matrix(vectors), keys.size()))
          << "case " << c << ", pass " << p;
      EXPECT_LE(cache.size(), cases[c].capacity);
    }
  }
}

}  // namespace window_complete_set_test
