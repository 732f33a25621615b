/*
 * Checks cohort parsing and person scoring on data made on the spot. blob() serialises stages of
 * unit vectors from spread() into bytes, parse_cohort() turns them back into a cohort, and that
 * cohort then feeds choose_stage() and score_person(). The tail statistics are compared with a
 * NumPy script that reads the same floats from files. The vectors depend on nothing but their
 * arguments, so calling spread() again gives the expected values.
 */
#include "speaker_verification/scoring.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "speaker_verification/audio_fixture.h"
#include "speaker_verification/people_fixture.h"

namespace speaker_verification::scoring {
namespace {

struct BlobStage {
  std::uint32_t key;
  std::vector<std::vector<float>> vectors;
};

// Writes the low byte first whatever the host order: 192 becomes C0 00 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Lays out a 16-byte header (8 tag bytes, dimension, stage count), then for each stage its key,
// its vector count and the raw floats. The default of `declared` means "use the real count";
// another value lets the header disagree with the stages that follow.
std::vector<std::uint8_t> blob(const std::vector<BlobStage>& stages, std::uint32_t dim = 192,
                               std::uint32_t declared = 0xFFFFFFFF) {
  std::vector<std::uint8_t> out = {'B', 'V', 'C', 'O', 'H', '1', 0, 0};
  put_u32(out, dim);
  put_u32(out, declared == 0xFFFFFFFF ? static_cast<std::uint32_t>(stages.size()) : declared);
  for (const auto& s : stages) {
    put_u32(out, s.key);
    put_u32(out, static_cast<std::uint32_t>(s.vectors.size()));
    for (const auto& v : s.vectors) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
      out.insert(out.end(), p, p + v.size() * 4);
    }
  }
  return out;
}

// `n` unit vectors spread around the sphere (deterministic).
std::vector<std::vector<float>> spread(std::size_t n, std::size_t salt) {
  std::vector<std::vector<float>> out;
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<float> v(192);
    for (std::size_t i = 0; i < 192; ++i) {
      // k and salt together set the frequency and k alone the phase, so vectors of different salts
      // differ even at equal frequency: k=1 with salt 0 and k=0 with salt 1 both use 4, with
      // phases 0.3 and 0.
      v[i] = static_cast<float>(
          std::sin(0.7 * static_cast<double>(i * (k + 3 + salt)) + 0.3 * static_cast<double>(k)));
    }
    float norm = 0;
    for (float x : v) norm += x * x;
    for (float& x : v) x /= std::sqrt(norm);
    out.push_back(std::move(v));
  }
  return out;
}

TEST(CohortParsing, RefusedBlobs) {
  std::vector<std::uint8_t> ok = blob({{1, spread(2, 0)}});
  ASSERT_TRUE(parse_cohort(ok).has_value());
  // One byte less than the 16-byte header.
  std::vector<std::uint8_t> short_blob(ok.begin(), ok.begin() + 15);
  EXPECT_FALSE(parse_cohort(short_blob).has_value());
  std::vector<std::uint8_t> reserved = ok;
  // Byte 6 is the first of the two zero bytes behind the six tag characters.
  reserved[6] = 1;
  EXPECT_FALSE(parse_cohort(reserved).has_value());
  EXPECT_FALSE(parse_cohort(blob({{1, spread(1, 0)}}, 256)).has_value());
  // The last float of the last vector loses one byte, while the counts still promise all of it.
  std::vector<std::uint8_t> cut(ok.begin(), ok.end() - 1);
  EXPECT_FALSE(parse_cohort(cut).has_value());
  // A declared count of 2^32 - 1 vectors must not wrap the offsets.
  std::vector<std::uint8_t> huge = blob({});
  // blob({}) ends right after its header with a stage count of 0. Byte 12 is the low byte of that
  // count, so this declares one stage, whose head is appended next.
  huge[12] = 1;
  put_u32(huge, 1);
  put_u32(huge, 0xFFFFFFFFu);
  EXPECT_FALSE(parse_cohort(huge).has_value());
  // A second stage head that does not fit.
  EXPECT_FALSE(parse_cohort(blob({{1, spread(1, 0)}}, 192, 2)).has_value());
}

TEST(CohortParsing, EmptyAndTrailingBytes) {
  auto empty = parse_cohort(blob({}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->stages.empty());
  auto with_tail = blob({{3, spread(4, 1)}, {6, spread(2, 2)}});
  // A byte after the last declared stage is tolerated, unlike a missing one.
  with_tail.push_back(0xAB);
  auto parsed = parse_cohort(with_tail);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->stages.size(), 2u);
  EXPECT_EQ(parsed->stages[0].key, 3);
  EXPECT_EQ(parsed->stages[1].vectors.size(), 2u);
  EXPECT_EQ(parsed->stages[0].vectors[1], spread(4, 1)[1]);
}

TEST(CohortScoring, StageChoice) {
  const auto cohort = parse_cohort(blob({{1, spread(1, 0)}, {3, spread(1, 1)}, {6, spread(1, 2)}}));
  ASSERT_TRUE(cohort.has_value());
  // Pairs of requested key and expected stage index, for stages keyed 1, 3 and 6. The nearest key
  // wins and a tie goes to the lower one: 2 is as close to 1 as to 3 and gives index 0, while 5 is
  // closer to 6 and gives index 2.
  const std::pair<std::int64_t, std::size_t> cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1},
                                                        {4, 1}, {5, 2}, {6, 2}, {100, 2}};
  for (const auto& [key, stage] : cases) EXPECT_EQ(choose_stage(*cohort, key), stage) << key;
}

TEST(CohortScoring, TailStatsAgainstNumpy) {
  // The tail is the 50 highest cosines: 30 vectors are all used, 120 are cut.
  for (const std::size_t n : {std::size_t{30}, std::size_t{120}}) {
    const auto stage = spread(n, 5);
    const std::vector<float> x = spread(1, 9)[0];
    test_support::TempDir dir;
    std::vector<float> flat;
    for (const auto& v : stage) flat.insert(flat.end(), v.begin(), v.end());
    sv_test::write_floats(dir.file("stage.f32"), flat);
    sv_test::write_floats(dir.file("x.f32"), x);
    // The reference works in double precision. Its deviation is the population one (divided by the
    // count, not count - 1) plus 1e-6, which keeps it above zero when all cosines are equal.
    test_support::write_file(dir.file("tail.py"), R"(import sys
import numpy as np
S = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 192).astype(np.float64)
x = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
c = S @ x / np.maximum(np.linalg.norm(S, axis=1) * np.linalg.norm(x), 1e-9)
top = np.sort(c)[::-1][:min(50, len(c))]
np.array([top.mean(), top.std() + 1e-6], dtype=np.float32).tofile(sys.argv[3])
)");
    sv_test::run_ok(fmt::format("/usr/bin/python3 {} {} {} {}", sv_test::quote(dir.file("tail.py")),
                                sv_test::quote(dir.file("stage.f32")),
                                sv_test::quote(dir.file("x.f32")),
                                sv_test::quote(dir.file("out.f32"))));
    const auto expected = sv_test::read_floats(dir.file("out.f32"));
    const auto [mean, sd] = tail_stats(x, stage);
    EXPECT_NEAR(mean, expected[0], 1e-5) << n;
    EXPECT_NEAR(sd, expected[1], 1e-5) << n;
  }
}

TEST(CohortScoring, ScorePersonRules) {
  const std::vector<float> probe = sv_test::unit_vector(0);
  // Without a cohort, or with an empty one: raw cosines.
  for (const std::optional<Cohort>& none :
       {std::optional<Cohort>{}, std::optional<Cohort>{Cohort{}}}) {
    // No prototypes means no score at all, rather than a score of 0.
    EXPECT_FALSE(score_person(probe, {}, 1, none).has_value());
    auto one = score_person(probe, {sv_test::at_cosine(0, 0.6f)}, 1, none);
    ASSERT_TRUE(one.has_value());
    EXPECT_NEAR(one->first, 0.6f, 1e-6);
    EXPECT_NEAR(one->second, 0.6f, 1e-6);
  }
  // Two equal scores: the first prototype's raw cosine.
  auto tie = score_person(probe, {sv_test::at_cosine(0, 0.5f), sv_test::at_cosine(0, 0.5f)}, 1,
                          std::nullopt);
  ASSERT_TRUE(tie.has_value());
  EXPECT_NEAR(tie->second, 0.5f, 1e-6);
  // A probe identical to its only prototype: (1 - mu) / sigma from its own statistics.
  const auto cohort = parse_cohort(blob({{1, spread(60, 3)}}));
  auto self = score_person(probe, {probe}, 1, cohort);
  ASSERT_TRUE(self.has_value());
  // `first` is the score normalised by the cohort and `second` the raw cosine. With 60 vectors in
  // the stage, the 10 lowest cosines stay out of mu and sigma.
  const auto [mu, sigma] = tail_stats(probe, cohort->stages[0].vectors);
  EXPECT_NEAR(self->second, 1.0f, 1e-6);
  EXPECT_NEAR(self->first, (1.0f - mu) / sigma, 1e-3);
}

}  // namespace
}  // namespace speaker_verification::scoring
