#include "speaker_diarization/refinement.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "speaker_diarization/clustering.h"
#include "speaker_diarization/cosine.h"
#include "speaker_diarization/detail/dot_matrix.h"
#include "speaker_diarization/peers.h"
#include "speaker_diarization/vectors.h"

namespace {

using diar_test::axis;
using diar_test::Vec;
using diar_test::with_cosines;
using speaker_diarization::clustering::OnlineClusterer;
using speaker_diarization::clustering::PromotedSpan;
using speaker_diarization::clustering::Span;

// Average linkage written the direct way: a group pair's linkage is the mean
// similarity over all cross pairs, recomputed from the matrix each round.
constexpr const char* direct_average_linkage = R"(import sys
import numpy as np
n = int(sys.argv[2])
S = np.fromfile(sys.argv[1], dtype=np.float32).reshape(n, n).astype(np.float64)
groups = [[i] for i in range(n)]
while True:
    best = None
    for a in range(len(groups)):
        for b in range(a + 1, len(groups)):
            v = S[np.ix_(groups[a], groups[b])].mean()
            if best is None or v > best[0]:
                best = (v, a, b)
    if best is None or best[0] < 0.5:
        break
    _, a, b = best
    groups[a] += groups[b]
    del groups[b]
print(";".join(",".join(str(i) for i in sorted(g)) for g in groups))
)";

// A seeded similarity matrix of `n` noisy vectors around `centres` random centres.
std::vector<std::vector<float>> noisy_sims(std::size_t n, std::size_t centres, unsigned seed) {
  std::uint64_t state = seed;
  auto next = [&state]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<float>((state >> 33) % 20001) / 10000.0f - 1.0f;
  };
  std::vector<Vec> centre(centres, Vec(24));
  for (auto& c : centre) {
    for (float& x : c) x = next();
  }
  std::vector<Vec> items;
  for (std::size_t i = 0; i < n; ++i) {
    Vec v = centre[i % centres];
    const float noise = 0.4f + 0.5f * static_cast<float>(i % 5) / 4.0f;
    for (float& x : v) x += noise * next();
    items.push_back(v);
  }
  std::vector<std::vector<float>> sims(n, std::vector<float>(n));
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) sims[a][b] = diar_test::cosine(items[a], items[b]);
  }
  return sims;
}

std::set<std::set<std::size_t>> as_sets(const std::vector<std::vector<std::size_t>>& groups) {
  std::set<std::set<std::size_t>> out;
  for (const auto& g : groups) out.insert(std::set<std::size_t>(g.begin(), g.end()));
  return out;
}

TEST(AverageLinkage, GroupsMatchTheDirectDefinition) {
  const test_support::TempDir dir;
  const struct {
    std::size_t n, centres;
    unsigned seed;
  } cases[] = {{12, 2, 1}, {40, 3, 7}, {50, 4, 11}, {30, 6, 5}};
  for (const auto& k : cases) {
    const auto sims = noisy_sims(k.n, k.centres, k.seed);
    std::vector<float> flat;
    for (const auto& row : sims) flat.insert(flat.end(), row.begin(), row.end());
    diar_test::write_floats(dir.file("s.f32"), flat);
    diar_test::run_python(dir, direct_average_linkage,
                          fmt::format("{} {} > {}", diar_test::quote(dir.file("s.f32")), k.n,
                                      diar_test::quote(dir.file("groups.txt"))));
    std::set<std::set<std::size_t>> expected;
    std::stringstream text(test_support::read_file(dir.file("groups.txt")));
    std::string group;
    while (std::getline(text, group, ';')) {
      std::set<std::size_t> g;
      std::stringstream items(group);
      std::string item;
      while (std::getline(items, item, ',')) g.insert(std::stoul(item));
      expected.insert(g);
    }
    const auto groups = speaker_diarization::clustering::average_linkage_groups(sims, 0.5f);
    EXPECT_EQ(as_sets(groups), expected) << k.n << " items around " << k.centres;
    // Neither everything in one group nor every item alone, so the order of merging matters.
    const auto largest =
        std::max_element(groups.begin(), groups.end(),
                         [](const auto& x, const auto& y) { return x.size() < y.size(); });
    EXPECT_GE(groups.size(), 2u) << k.n;
    EXPECT_GE(largest->size(), 2u) << k.n;
    EXPECT_LT(largest->size(), k.n) << k.n;
  }
}

TEST(AverageLinkage, MergesInOrderAndStopsBelowTheThreshold) {
  // 0-1 merge first (0.9); {0,1} to 2 is (0.6 + 0.4) / 2 = 0.5, which still merges; 3 stays alone.
  const std::vector<std::vector<float>> sims{
      {1.0f, 0.9f, 0.6f, 0.1f},
      {0.9f, 1.0f, 0.4f, 0.1f},
      {0.6f, 0.4f, 1.0f, 0.2f},
      {0.1f, 0.1f, 0.2f, 1.0f},
  };
  const auto groups = speaker_diarization::clustering::average_linkage_groups(sims, 0.5f);
  EXPECT_EQ(groups, (std::vector<std::vector<std::size_t>>{{0, 1, 2}, {3}}));
  EXPECT_TRUE(speaker_diarization::clustering::average_linkage_groups({}, 0.5f).empty());
}

TEST(AverageLinkage, TiesGoToTheFirstPairInOrder) {
  // (0,1), (0,2) and (2,3) tie at 0.75: taking (0,1) first ends in {0,1} {2,3};
  // taking (0,2) first would end in {0,2,1} {3}.
  const std::vector<std::vector<float>> sims{
      {1.0f, 0.75f, 0.75f, 0.25f},
      {0.75f, 1.0f, 0.25f, 0.25f},
      {0.75f, 0.25f, 1.0f, 0.75f},
      {0.25f, 0.25f, 0.75f, 1.0f},
  };
  EXPECT_EQ(speaker_diarization::clustering::average_linkage_groups(sims, 0.5f),
            (std::vector<std::vector<std::size_t>>{{0, 1}, {2, 3}}));
}

// Average linkage as the plain definition: every round scans every live pair
// for the highest linkage (the first in (a, b) order on ties).
std::vector<std::vector<std::size_t>> plain_average_linkage(std::vector<std::vector<float>> l,
                                                            float threshold) {
  const std::size_t n = l.size();
  std::vector<std::vector<std::size_t>> groups(n);
  std::vector<bool> live(n, true);
  for (std::size_t i = 0; i < n; ++i) groups[i] = {i};
  while (true) {
    std::size_t best_a = n, best_b = n;
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = a + 1; b < n; ++b) {
        if (live[a] && live[b] && (best_a == n || l[a][b] > l[best_a][best_b])) {
          best_a = a;
          best_b = b;
        }
      }
    }
    if (best_a == n || !(l[best_a][best_b] >= threshold)) break;
    const auto size_a = static_cast<float>(groups[best_a].size());
    const auto size_b = static_cast<float>(groups[best_b].size());
    for (std::size_t k = 0; k < n; ++k) {
      if (!live[k] || k == best_a || k == best_b) continue;
      l[best_a][k] = l[k][best_a] =
          (l[best_a][k] * size_a + l[best_b][k] * size_b) / (size_a + size_b);
    }
    groups[best_a].insert(groups[best_a].end(), groups[best_b].begin(), groups[best_b].end());
    live[best_b] = false;
  }
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (live[i]) out.push_back(groups[i]);
  }
  return out;
}

TEST(AverageLinkage, EqualsThePlainScanOnRandomMatrices) {
  // `levels` > 0 rounds every similarity to that many steps, so ties are frequent.
  const struct {
    std::size_t n;
    int levels;
    float low, high;
  } cases[] = {{0, 0, 0.0f, 1.0f},   {1, 0, 0.0f, 1.0f},    {2, 0, 0.4f, 0.6f},
               {7, 4, 0.0f, 1.0f},   {9, 0, 0.3f, 0.9f},    {33, 5, 0.2f, 1.0f},
               {64, 0, 0.45f, 0.8f}, {120, 0, 0.55f, 0.9f}, {120, 0, 0.2f, 0.8f},
               {120, 3, 0.3f, 0.9f}, {121, 8, 0.4f, 0.7f}};
  std::mt19937 rng(5);
  for (const auto& k : cases) {
    for (int round = 0; round < 3; ++round) {
      std::uniform_real_distribution<float> value(k.low, k.high);
      std::vector<std::vector<float>> sims(k.n, std::vector<float>(k.n, 1.0f));
      for (std::size_t a = 0; a < k.n; ++a) {
        for (std::size_t b = a + 1; b < k.n; ++b) {
          float v = value(rng);
          if (k.levels > 0)
            v = std::round(v * static_cast<float>(k.levels)) / static_cast<float>(k.levels);
          sims[a][b] = sims[b][a] = v;
        }
      }
      EXPECT_EQ(speaker_diarization::clustering::average_linkage_groups(sims, 0.5f),
                plain_average_linkage(sims, 0.5f))
          << k.n << " items, " << k.levels << " levels, round " << round;
    }
  }
}

// Refinement skips the grouping of windows whose similarities all reach
// 1.0001 × the threshold, taking them for one group: the rounding of 119
// size-weighted means must not take a linkage below the threshold.
TEST(AverageLinkage, SimilaritiesJustAboveTheThresholdEndInOneGroup) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> value(0.5f * 1.0001f, 0.5f * 1.0003f);
  for (const std::size_t n : {10u, 64u, 120u}) {
    std::vector<std::vector<float>> sims(n, std::vector<float>(n, 1.0f));
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = a + 1; b < n; ++b) sims[a][b] = sims[b][a] = value(rng);
    }
    EXPECT_EQ(speaker_diarization::clustering::average_linkage_groups(sims, 0.5f).size(), 1u) << n;
  }
}

TEST(AverageLinkage, ANanSimilarityStillPartitionsTheItems) {
  auto sims = noisy_sims(30, 3, 9);
  sims[4][17] = sims[17][4] = std::nanf("");
  sims[0][1] = sims[1][0] = std::nanf("");
  const auto groups = speaker_diarization::clustering::average_linkage_groups(sims, 0.5f);
  std::vector<std::size_t> all;
  for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  std::vector<std::size_t> expected(30);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  EXPECT_EQ(all, expected);
}

// The cosine of two vectors in double precision: 0 for an empty one, two of
// different lengths or one without direction.
double reference_cosine(const std::vector<float>& x, const std::vector<float>& y) {
  if (x.size() != y.size() || x.empty()) return 0.0;
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    xy += static_cast<double>(x[i]) * y[i];
    xx += static_cast<double>(x[i]) * x[i];
    yy += static_cast<double>(y[i]) * y[i];
  }
  return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// Random vectors of the models' width (192) and of widths with a partial last
// block of eight, in numbers that leave every remainder of the four-at-a-time
// columns; values spread over several orders of magnitude.
TEST(CosineMatrix, StaysWithinRoundingOfTheDoublePrecisionCosine) {
  std::mt19937 rng(8);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::uniform_real_distribution<float> scale(-3.0f, 3.0f);
  for (const std::size_t width : {192u, 13u, 8u, 3u}) {
    for (const std::size_t n : {1u, 2u, 5u, 7u, 120u}) {
      std::vector<std::vector<float>> vectors(n, std::vector<float>(width));
      for (auto& v : vectors) {
        const float size = std::pow(10.0f, scale(rng));
        for (float& x : v) x = size * noise(rng);
      }
      // Two windows of one voice: nearly parallel.
      if (n >= 2) {
        vectors[1] = vectors[0];
        vectors[1][0] += 1e-3f * std::abs(vectors[0][0]);
      }
      std::vector<const std::vector<float>*> pointers;
      for (const auto& v : vectors) pointers.push_back(&v);
      const std::vector<float> matrix = speaker_diarization::clustering::cosine_matrix(pointers);
      ASSERT_EQ(matrix.size(), n * n);
      for (std::size_t a = 0; a < n; ++a) {
        EXPECT_EQ(matrix[a * n + a], 0.0f);
        for (std::size_t b = 0; b < n; ++b) {
          if (a == b) continue;
          EXPECT_EQ(matrix[a * n + b], matrix[b * n + a]);
          EXPECT_NEAR(matrix[a * n + b], reference_cosine(vectors[a], vectors[b]), 1e-5)
              << "width " << width << ", " << n << " vectors, " << a << "," << b;
        }
      }
    }
  }
}

// An empty vector, one of another length and an all-zero one among ordinary
// ones have cosine 0 with everything.
TEST(CosineMatrix, VectorsWithoutACosineGiveZero) {
  std::mt19937 rng(9);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const auto random_vector = [&](std::size_t size) {
    std::vector<float> v(size);
    for (float& x : v) x = noise(rng);
    return v;
  };
  std::vector<std::vector<float>> vectors;
  for (int i = 0; i < 9; ++i) vectors.push_back(random_vector(192));
  vectors.insert(vectors.begin() + 3, std::vector<float>{});
  vectors.insert(vectors.begin() + 6, random_vector(13));
  vectors.push_back(std::vector<float>(192, 0.0f));
  std::vector<const std::vector<float>*> pointers;
  for (const auto& v : vectors) pointers.push_back(&v);
  const std::size_t n = vectors.size();
  const std::vector<float> matrix = speaker_diarization::clustering::cosine_matrix(pointers);
  for (const std::size_t odd : {std::size_t{3}, std::size_t{6}, n - 1}) {
    for (std::size_t b = 0; b < n; ++b) {
      EXPECT_EQ(matrix[odd * n + b], 0.0f) << odd << "," << b;
      EXPECT_EQ(matrix[b * n + odd], 0.0f) << b << "," << odd;
    }
  }
  EXPECT_NEAR(matrix[0 * n + 1], reference_cosine(vectors[0], vectors[1]), 1e-5);
  // Only empty vectors, and no vectors at all.
  const std::vector<float> empty;
  const std::vector<const std::vector<float>*> empties{&empty, &empty};
  EXPECT_EQ(speaker_diarization::clustering::cosine_matrix(empties), std::vector<float>(4, 0.0f));
  EXPECT_TRUE(speaker_diarization::clustering::cosine_matrix({}).empty());
}

// Both kernels, whichever the processor picks, agree with double precision,
// and a pair's value does not depend on the rows computed with it.
TEST(PairwiseDots, KernelsAgreeWithDoublePrecisionAndWithEachOther) {
  std::mt19937 rng(10);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  // 21 rows: one row against the others takes blocks of eight, of four and single rows.
  for (const std::size_t width : {192u, 20u, 16u, 5u}) {
    const std::size_t n = 21;
    std::vector<float> rows(n * width);
    for (float& x : rows) x = noise(rng);
    std::vector<float> chosen(n * n, -1.0f), portable(n * n, -1.0f);
    speaker_diarization::detail::pairwise_dots(rows.data(), n, width, chosen.data());
    speaker_diarization::detail::pairwise_dots_portable(rows.data(), n, width, portable.data());
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = 0; b < n; ++b) {
        double expected = 0.0;
        if (a != b) {
          for (std::size_t i = 0; i < width; ++i)
            expected += static_cast<double>(rows[a * width + i]) * rows[b * width + i];
        }
        // Sums of `width` products of unit-variance values.
        const double tolerance = 1e-5 * static_cast<double>(width);
        EXPECT_NEAR(chosen[a * n + b], expected, tolerance) << width << ": " << a << "," << b;
        EXPECT_NEAR(portable[a * n + b], expected, tolerance) << width << ": " << a << "," << b;
      }
      // One row against the others alone gives the same values bit for bit.
      std::vector<const float*> others;
      for (std::size_t b = 0; b < n; ++b) others.push_back(&rows[b * width]);
      std::vector<float> row(n);
      speaker_diarization::detail::row_dots(&rows[a * width], others.data(), n, width, row.data());
      for (std::size_t b = 0; b < n; ++b) {
        if (b == a) continue;
        EXPECT_EQ(row[b], chosen[a * n + b]) << width << ": " << a << "," << b;
      }
      // And so does the row taken together with the next one.
      const std::size_t next = (a + 1) % n;
      std::vector<float> first(n), second(n);
      speaker_diarization::detail::row_pair_dots(&rows[a * width], &rows[next * width],
                                                 others.data(), n, width, first.data(),
                                                 second.data());
      for (std::size_t b = 0; b < n; ++b) {
        if (b != a) {
          EXPECT_EQ(first[b], chosen[a * n + b]) << width << ": " << a << "," << b;
        }
        if (b != next) {
          EXPECT_EQ(second[b], chosen[next * n + b]) << width << ": " << next << "," << b;
        }
      }
    }
  }
}

// R1 holding `per_voice[v]` windows of 3 s of each voice v (voice v along axis 10 + v),
// with their window embeddings stored; seqs from 1.
OnlineClusterer cluster_of_voices(const std::vector<std::size_t>& per_voice,
                                  std::vector<std::string>* lines) {
  OnlineClusterer c;
  c.log_sink = [lines](const std::string& line) { lines->push_back(line); };
  c.create_cluster(axis(10), 1, 0, 1);
  std::uint64_t seq = 1;
  std::int64_t t = 0;
  std::size_t free_axis = 20;
  for (std::size_t v = 0; v < per_voice.size(); ++v) {
    for (std::size_t i = 0; i < per_voice[v]; ++i, ++seq, t += 3000) {
      c.clusters[0].seqs.push_back(seq);
      c.clusters[0].spans.push_back(PromotedSpan{.spans = {{t, t + 3000}},
                                                 .seq = seq,
                                                 .start_ms = t,
                                                 .end_ms = t + 3000,
                                                 .sim = 0.8f,
                                                 .margin = 0.3f});
      c.window_embeddings.put(seq, with_cosines({{axis(10 + v), 0.9f}}, free_axis++));
    }
  }
  c.next_seq = seq;
  return c;
}

// A segment far from every cluster whose end triggers the refinement pass.
void trigger(OnlineClusterer& c, std::int64_t end) {
  const std::vector<Span> spans{{end - 1000, end}};
  c.assign(axis(63), end - 1000, end, spans);
}

TEST(Refinement, SplitsASecondVoiceOffIntoANewCluster) {
  std::vector<std::string> lines;
  OnlineClusterer c = cluster_of_voices({7, 5}, &lines);
  trigger(c, 100'000);
  ASSERT_EQ(c.clusters.size(), 2u);
  const auto& r1 = c.clusters[0];
  const auto& r2 = c.clusters[1];
  EXPECT_EQ(r2.id, "R2");
  EXPECT_EQ(r1.spans.size(), 7u);
  EXPECT_EQ(r2.spans.size(), 5u);
  EXPECT_EQ(r2.seqs, (std::vector<std::uint64_t>{8, 9, 10, 11, 12}));
  EXPECT_EQ(r2.count, 5u);
  EXPECT_EQ(r2.total_ms, 15'000);
  EXPECT_EQ(r2.last_end_ms, 100'000);
  EXPECT_EQ(r1.bank.size(), 1u);
  EXPECT_NEAR(diar_test::cosine(r1.centroid, axis(10)), 1.0f, 0.05f);
  EXPECT_EQ(r1.seqs.size(), 12u) << "seqs and count are left as they were";
  EXPECT_EQ(c.alias_version, 1u);
  EXPECT_TRUE(c.cannot_links.contains({"R1", "R2"}));
  ASSERT_EQ(c.alias_events.size(), 1u);
  const auto& e = c.alias_events[0];
  EXPECT_EQ(e.kind, "refine_split");
  EXPECT_EQ(e.from, "R1");
  EXPECT_EQ(e.to, "R2");
  EXPECT_EQ(e.label, "R2");
  EXPECT_EQ(e.members.size(), 5u);
  EXPECT_EQ(e.version, 1u);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[Diarization] refine_split from=R1 to=R2 windows=5 version=1"),
            lines.end());
  EXPECT_EQ(c.last_refine_ms, 100'000);
}

TEST(Refinement, LeavesClustersWithoutEnoughEvidenceAlone) {
  const struct {
    const char* name;
    std::vector<std::size_t> per_voice;
  } cases[] = {
      {"nine windows", {5, 4}},
      {"second group under five windows", {8, 4}},
      {"one voice only", {14}},
  };
  for (const auto& k : cases) {
    std::vector<std::string> lines;
    OnlineClusterer c = cluster_of_voices(k.per_voice, &lines);
    trigger(c, 100'000);
    EXPECT_EQ(c.clusters.size(), 1u) << k.name;
    EXPECT_TRUE(c.alias_events.empty()) << k.name;
    EXPECT_EQ(c.alias_version, 0u) << k.name;
  }
}

// Between two passes the cluster and the store change; the second pass must
// see the windows as they are then. R1 starts with 7 windows of one voice and
// 4 of another (one pass: no split, the second group being under 5).
TEST(Refinement, EachPassSeesTheWindowsAsTheyAreThen) {
  const auto append_window = [](OnlineClusterer& c, std::uint64_t seq, std::size_t voice,
                                std::size_t free_axis) {
    const std::int64_t t = static_cast<std::int64_t>(seq) * 3000;
    c.clusters[0].spans.push_back(PromotedSpan{.spans = {{t, t + 3000}},
                                               .seq = seq,
                                               .start_ms = t,
                                               .end_ms = t + 3000,
                                               .sim = 0.8f,
                                               .margin = 0.3f});
    c.window_embeddings.put(seq, with_cosines({{axis(10 + voice), 0.9f}}, free_axis));
  };
  const struct {
    const char* name;
    std::function<void(OnlineClusterer&)> change;
    std::size_t clusters;
  } cases[] = {
      {"a fifth window of the second voice",
       [&](OnlineClusterer& c) { append_window(c, 20, 1, 31); }, 2},
      {"then the three oldest leave the store (4 + 5 windows)",
       [&](OnlineClusterer& c) {
         append_window(c, 20, 1, 31);
         for (std::uint64_t seq = 100; seq < 100 + 3991; ++seq)
           c.window_embeddings.put(seq, axis(5));
       },
       1},
      {"then one of the second voice is erased",
       [&](OnlineClusterer& c) {
         append_window(c, 20, 1, 31);
         c.window_embeddings.erase(9);
       },
       1},
      {"two spans of the first voice dropped, then the fifth window",
       [&](OnlineClusterer& c) {
         auto& spans = c.clusters[0].spans;
         spans.erase(spans.begin(), spans.begin() + 2);
         append_window(c, 20, 1, 31);
       },
       2},
      {"the first voice's spans dropped, the second voice's one by one",
       [&](OnlineClusterer& c) {
         auto& spans = c.clusters[0].spans;
         spans.erase(spans.begin(), spans.begin() + 7);
         for (std::uint64_t seq = 20; seq < 26; ++seq) append_window(c, seq, 1, 11 + seq);
       },
       1},
  };
  for (const auto& k : cases) {
    std::vector<std::string> lines;
    OnlineClusterer c = cluster_of_voices({7, 4}, &lines);
    c.next_seq = 30;
    trigger(c, 100'000);
    ASSERT_EQ(c.clusters.size(), 1u) << k.name;
    k.change(c);
    c.next_seq = 10'000;
    trigger(c, 200'000);
    EXPECT_EQ(c.clusters.size(), k.clusters) << k.name;
    if (c.clusters.size() == 2) {
      EXPECT_EQ(c.clusters[1].spans.size(), 5u) << k.name;
    }
  }
}

TEST(Refinement, RunsOnlyEveryThirtySecondsOfSegmentTime) {
  std::vector<std::string> lines;
  OnlineClusterer c = cluster_of_voices({7, 5}, &lines);
  c.last_refine_ms = 80'001;
  trigger(c, 110'000);
  EXPECT_EQ(c.clusters.size(), 1u);
  trigger(c, 110'001);
  EXPECT_EQ(c.clusters.size(), 2u);
}

// The spans of a cluster need not come in seq order, and a span whose
// embedding was dropped from the store is no window.
TEST(Refinement, FindsTheWindowsOfSpansInAnyOrder) {
  std::vector<std::string> lines;
  OnlineClusterer c = cluster_of_voices({7, 5}, &lines);
  // Seqs 7 1 6 2 5 3 4 of the first voice, then 12 8 11 9 10 of the second.
  auto& spans = c.clusters[0].spans;
  const std::vector<std::size_t> order{6, 0, 5, 1, 4, 2, 3, 11, 7, 10, 8, 9};
  std::vector<PromotedSpan> reordered;
  for (const std::size_t i : order) reordered.push_back(spans[i]);
  spans = reordered;
  // Seqs 1 and 2 lose their stored embedding: 5 windows of each voice remain
  // (equal in length, so the first voice, met first, keeps the cluster).
  c.window_embeddings.erase(1);
  c.window_embeddings.erase(2);
  trigger(c, 100'000);
  ASSERT_EQ(c.clusters.size(), 2u);
  std::vector<std::uint64_t> moved = c.clusters[1].seqs;
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(moved, (std::vector<std::uint64_t>{8, 9, 10, 11, 12}));
  EXPECT_EQ(c.clusters[0].spans.size(), 7u) << "spans without an embedding stay";
}

TEST(Refinement, WithSevenClustersOnlyOneMoreIsMade) {
  std::vector<std::string> lines;
  OnlineClusterer c = cluster_of_voices({7, 6, 5}, &lines);
  for (std::size_t i = 0; i < 6; ++i) c.create_cluster(axis(i), 1, 0, 1);
  trigger(c, 200'000);
  ASSERT_EQ(c.clusters.size(), 8u);
  EXPECT_EQ(c.clusters[7].id, "R8");
  EXPECT_EQ(c.clusters[7].count, 6u) << "the larger of the two other voices";
  EXPECT_EQ(c.clusters[0].spans.size(), 7u);
  // The third voice is as far from both groups; a tie goes to the later group.
  EXPECT_EQ(c.clusters[7].spans.size(), 11u);
}

}  // namespace
