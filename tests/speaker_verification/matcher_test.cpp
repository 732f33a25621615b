/*
 * Checks speaker matching on vectors whose cosine is known in advance, then on random ones. The
 * table runs the default thresholds over hand-placed people, while the random test repeats the
 * search with cosine_eps() and demands the same person and the same bits. lane_dot() is compared
 * with a plain double sum, and the update rules with a weighted average worked out in the test.
 * Generators have fixed seeds, so a failing round can be repeated.
 */
#include "speaker_verification/matcher.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "speaker_verification/people_fixture.h"

namespace speaker_verification::matcher {
namespace {

// The id is copied into the first member rather than moved, because the name on the next line
// still reads it. Only the embedding is moved.
Speaker person(std::string id, std::vector<float> embedding, bool active = true) {
  return Speaker{.id = id,
                 .name = "name-" + id,
                 .embedding = std::move(embedding),
                 .embedding_count = 1,
                 .is_active = active};
}

// The high flag is read only where a match is expected, so cases with a null expected_id leave it
// at its default.
struct MatchCase {
  const char* name;
  std::vector<Speaker> people;
  const char* expected_id;  // nullptr: no match
  bool high = false;
};

TEST(SpeakerMatcher, BestMatchTable) {
  const std::vector<float> probe = sv_test::unit_vector(0);
  // The probe is the pure axis 0 vector and at_cosine() builds unit vectors, so the first
  // component is the score itself: 0.76 in the vector gives a cosine of 0.76. Together the rows
  // place the default match limit above 0.7499 and at most 0.76, and the high-confidence limit
  // above 0.76 and at most 0.91. The NaN person is listed first on purpose: a search that started
  // from the first score would keep it, since no comparison with NaN is true.
  const MatchCase cases[] = {
      {"inactive better person skipped",
       {person("a", sv_test::at_cosine(0, 0.80f), false),
        person("b", sv_test::at_cosine(0, 0.76f))},
       "b",
       false},
      {"0.7499 is no match",
       {person("a", sv_test::at_cosine(0, 0.7499f)), person("b", sv_test::at_cosine(0, 0.1f))},
       nullptr},
      {"equal 0.91: the first listed",
       {person("a", sv_test::at_cosine(0, 0.91f)), person("b", sv_test::at_cosine(0, 0.91f))},
       "a",
       true},
      {"another length scores 0", {person("a", std::vector<float>(256, 1.0f))}, nullptr},
      {"NaN never moves ahead",
       {person("n", std::vector<float>(192, std::numeric_limits<float>::quiet_NaN())),
        person("b", sv_test::at_cosine(0, 0.95f))},
       "b",
       true},
      {"nobody", {}, nullptr},
  };
  const SpeakerMatcher matcher;
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = matcher.find_best_match(probe, c.people);
    if (!c.expected_id) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->speaker_id, c.expected_id);
    EXPECT_TRUE(got->is_match);
    EXPECT_EQ(got->is_high_confidence, c.high);
  }
}

// Random people and probes: the matcher picks the first person with the
// highest cosine_eps() and reports exactly that value, bit for bit.
TEST(SpeakerMatcher, FastPathEqualsCosineEpsToTheLastBit) {
  std::mt19937 gen(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  auto random_vector = [&](std::size_t n) {
    std::vector<float> v(n);
    for (float& x : v) x = noise(gen);
    return v;
  };
  SpeakerMatcher matcher;
  // A cosine does not go below -1 beyond rounding, so a limit of -2 rejects nobody.
  matcher.match_threshold = -2.0f;  // every best person is reported
  for (int round = 0; round < 50; ++round) {
    const std::vector<float> probe = random_vector(192);
    std::vector<Speaker> people;
    for (int k = 0; k < 40; ++k) {
      // Near the probe, so the similarities are close and their last bits decide.
      std::vector<float> e = random_vector(192);
      // The noise factor k % 5 runs 0, 1, 2, 3, 4. Persons 0, 5, 10 up to 35 therefore equal the
      // probe exactly and tie with each other, which tests the tie rule as well as the score.
      for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = probe[i] + 0.05f * e[i] * static_cast<float>(k % 5);
      people.push_back(person(std::to_string(k), std::move(e)));
    }
    std::size_t best = 0;
    for (std::size_t k = 1; k < people.size(); ++k) {
      // The strict comparison keeps the lowest index on a tie, the same rule as the 0.91 row of
      // the table. With >= the reference would name the last of the equal people.
      if (cosine_eps(probe, people[k].embedding) > cosine_eps(probe, people[best].embedding)) {
        best = k;
      }
    }
    const auto got = matcher.find_best_match(probe, people);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->speaker_id, people[best].id) << round;
    // Comparing the bit patterns leaves no tolerance and would even tell 0.0 from -0.0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got->similarity),
              std::bit_cast<std::uint32_t>(cosine_eps(probe, people[best].embedding)))
        << round;
  }
}

// The lanes cover every value once, whatever the length's remainder by 8.
TEST(SpeakerMatcher, LaneDotCoversEveryValue) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 191u, 192u, 193u}) {
    std::vector<float> a(n);
    std::vector<float> b(n);
    double expected = 0;
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = value(gen);
      b[i] = value(gen);
      // The reference is summed in double, so its own rounding is negligible beside the tolerance
      // of 1e-5.
      expected += static_cast<double>(a[i]) * b[i];
    }
    EXPECT_NEAR(lane_dot(a, b), expected, 1e-5) << n;
  }
  // Different lengths: the common prefix only.
  EXPECT_EQ(lane_dot(std::vector<float>{1, 2, 3}, std::vector<float>{4, 5}), 14.0f);
}

// Scales to length 1. The input must not be all zeros, or the division by n gives NaN.
std::vector<float> normalised(std::vector<float> v) {
  float n = 0;
  for (float x : v) n += x * x;
  n = std::sqrt(n);
  for (float& x : v) x /= n;
  return v;
}

TEST(SpeakerMatcher, UpdateRules) {
  const std::vector<float> stored = sv_test::unit_vector(0);
  {  // 0.79: unchanged
    const auto [v, n] =
        SpeakerMatcher::update_speaker_embedding(stored, 3, sv_test::at_cosine(0, 0.79f), 5);
    EXPECT_EQ(v, stored);
    EXPECT_EQ(n, 3);
  }
  const std::vector<float> fresh = sv_test::at_cosine(0, 0.80f);
  struct Case {
    std::int32_t count;
    std::int32_t next;
    float w_stored;
    float w_new;
  };
  // With a limit of 5, count 2 weighs the stored vector 2/3 and the new one 1/3 and becomes 3.
  // Count 5 stays at 5, with weights 1 and 1/5; they need not sum to 1 because the result is
  // normalised afterwards. Count 0 takes the new vector alone.
  for (const Case c : {Case{2, 3, 2.0f / 3.0f, 1.0f / 3.0f}, Case{5, 5, 1.0f, 1.0f / 5.0f},
                       Case{0, 1, 0.0f, 1.0f}}) {
    const auto [v, n] = SpeakerMatcher::update_speaker_embedding(stored, c.count, fresh, 5);
    EXPECT_EQ(n, c.next);
    std::vector<float> expected(192);
    for (std::size_t i = 0; i < 192; ++i) expected[i] = stored[i] * c.w_stored + fresh[i] * c.w_new;
    expected = normalised(expected);
    for (std::size_t i = 0; i < 192; ++i) EXPECT_NEAR(v[i], expected[i], 1e-6) << c.count;
  }
  // A stored vector of another length cannot be averaged with the new one, so the new one replaces
  // it and the count restarts at 1, whatever it was before.
  const auto [v, n] =
      SpeakerMatcher::update_speaker_embedding(std::vector<float>(256, 1.0f), 4, fresh, 5);
  EXPECT_EQ(v, fresh);
  EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace speaker_verification::matcher
