/*
 * Checks how the clusterer labels a segment and what each label changes. Vectors with chosen
 * cosines to the seeded centroids go through assign, and the tests read the rule and label it
 * returns, then the banks, timing, alias links and counters left behind. Labels build on earlier
 * calls: a recent label can carry over, and repeated joins fold one cluster into another or split
 * it off again, so the order and times of the calls are part of each case. The last tests call the
 * bank functions directly and pin how members are added, replaced and averaged.
 */
#include "speaker_diarization/clustering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "speaker_diarization/cluster_bank.h"
#include "speaker_diarization/cosine.h"
#include "speaker_diarization/vectors.h"

namespace {

using diar_test::axis;
using diar_test::Vec;
using diar_test::with_cosines;
using speaker_diarization::clustering::Assignment;
using speaker_diarization::clustering::OnlineClusterer;
using speaker_diarization::clustering::Span;

// A clusterer that records its log lines.
struct Recorded {
  OnlineClusterer c;
  std::vector<std::string> lines;
  Recorded() {
    c.log_sink = [this](const std::string& line) { lines.push_back(line); };
  }
  Assignment seg(const Vec& v, std::int64_t start, std::int64_t end) {
    const std::vector<Span> spans{{start, end}};
    return c.assign(v, start, end, spans);
  }
  // Counts the lines that begin with prefix. rfind with position 0 looks only at the start of the
  // line, so a match further in does not count.
  std::size_t count_lines(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1u : 0u;
    return n;
  }
};

// Two clusters: R1 along axis 0 and R2 along axis 1 (orthogonal centroids).
Recorded two_clusters() {
  Recorded r;
  r.c.create_cluster(axis(0), 1, 0, 1000);
  r.c.create_cluster(axis(1), 1, 0, 1000);
  return r;
}

TEST(OnlineClusterer, FirstSegmentOpensACandidateAndStaysUnlabelled) {
  // One length is below the 1,500 ms that marks a short segment and one is above it. Both end the
  // same way: length alone does not open a cluster.
  for (const std::int64_t length : {1000, 3000}) {
    Recorded r;
    const Assignment a = r.seg(axis(0), 10'000, 10'000 + length);
    EXPECT_TRUE(a.cluster_id.empty()) << length;
    EXPECT_TRUE(a.provisional);
    EXPECT_TRUE(a.scores.empty());
    // With no cluster to compare against, the margin takes its largest value and the similarity is
    // 0.
    EXPECT_EQ(a.margin, 1.0f);
    EXPECT_EQ(a.sim, 0.0f);
    EXPECT_FALSE(a.created);
    EXPECT_EQ(r.c.candidates.size(), 1u);
    EXPECT_TRUE(r.c.clusters.empty());
    EXPECT_EQ(r.c.retro.size(), 1u);
    EXPECT_EQ(r.count_lines("[Diarization] candidate_opened members=1 pool=1"), 1u);
  }
}

TEST(OnlineClusterer, LongSegmentJoinsAndFeedsTheBank) {
  Recorded r = two_clusters();
  const Vec v = with_cosines({{axis(0), 0.8f}, {axis(1), 0.1f}}, 10);
  const Assignment a = r.seg(v, 5000, 7000);
  EXPECT_EQ(a.cluster_id, "R1");
  EXPECT_STREQ(a.rule, "join");
  EXPECT_FALSE(a.provisional);
  EXPECT_NEAR(a.sim, 0.8f, 1e-5);
  // The margin is the best cosine minus the runner-up's, 0.8 - 0.1.
  EXPECT_NEAR(a.margin, 0.7f, 1e-5);
  ASSERT_EQ(a.scores.size(), 2u);
  EXPECT_EQ(a.scores[0].first, "R1");
  const auto& r1 = r.c.clusters[0];
  EXPECT_EQ(r1.bank.size(), 2u);
  EXPECT_EQ(r1.count, 2u);
  // The seeded 1,000 ms plus the 2,000 ms of this segment.
  EXPECT_EQ(r1.total_ms, 3000);
  EXPECT_EQ(r1.last_end_ms, 7000);
  EXPECT_EQ(r1.seqs, std::vector<std::uint64_t>{1});
  EXPECT_EQ(r.c.centroid_admitted, 1u);
  EXPECT_EQ(r.c.last_label, "R1");
  EXPECT_EQ(r.c.last_label_end_ms, 7000);
  EXPECT_TRUE(r.c.window_embeddings.contains(1));
  // Only segments without a confident label wait in retro for a later one.
  EXPECT_TRUE(r.c.retro.empty());
}

TEST(OnlineClusterer, ShortSegmentsAndTheMarginGate) {
  // R1 and R2 at cosine 0.5, so a segment can score high on both.
  struct Case {
    const char* name;
    std::int64_t length;
    float to_r1, to_r2;
    const char* rule;
    const char* label;
    bool gated;
  };
  // The gate needs three things at once: a length under 1,500 ms, a best score high enough to join
  // and a small gap. 0.90 - 0.77 = 0.13 is gated at 1,499 ms but joins at 1,500. A gap of 0.20
  // passes, and a best score of 0.58 is too low to join, so the gate does not come into play.
  const Case cases[] = {
      {"short with a small gap is gated", 1499, 0.90f, 0.77f, "margin_gate", "", true},
      {"1500 ms is not short", 1500, 0.90f, 0.77f, "join", "R1", false},
      {"short with a clear gap joins", 1499, 0.90f, 0.70f, "join", "R1", false},
      {"short below JOIN stays unlabelled", 1000, 0.55f, 0.30f, "unlabelled", "", false},
      {"small gap below JOIN is not gated", 1000, 0.58f, 0.50f, "unlabelled", "", false},
  };
  for (const Case& c : cases) {
    Recorded r;
    r.c.create_cluster(axis(0), 1, 0, 1000);
    r.c.create_cluster(with_cosines({{axis(0), 0.5f}}, 1), 1, 0, 1000);
    // The cosines are set against the stored centroids rather than the axes, because R2 lies
    // between axis 0 and axis 1.
    const Vec v = with_cosines(
        {{r.c.clusters[0].centroid, c.to_r1}, {r.c.clusters[1].centroid, c.to_r2}}, 20);
    const Assignment a = r.seg(v, 50'000, 50'000 + c.length);
    EXPECT_STREQ(a.rule, c.rule) << c.name;
    EXPECT_EQ(a.cluster_id, c.label) << c.name;
    // Each case has a clusterer of its own, so this shows the gating of this one segment.
    EXPECT_EQ(r.c.margin_gated, c.gated) << c.name;
    EXPECT_EQ(a.provisional, std::string(c.label).empty()) << c.name;
    EXPECT_NEAR(a.margin, c.to_r1 - c.to_r2, 1e-5) << c.name;
  }
}

TEST(OnlineClusterer, ShortJoinMovesTimingButNotTheBank) {
  Recorded r;
  r.c.create_cluster(axis(0), 1, 0, 1000);
  r.c.create_cluster(with_cosines({{axis(0), 0.5f}}, 1), 1, 0, 1000);
  // A copy, so that a centroid changed in place would show up in the comparison.
  const Vec before = r.c.clusters[0].centroid;
  const Vec v =
      with_cosines({{r.c.clusters[0].centroid, 0.8f}, {r.c.clusters[1].centroid, 0.6f}}, 20);
  // The segment lasts 1,400 ms. The gap of 0.2 is wide enough for it to join, but a short segment
  // still adds time and a span without shaping the voice.
  const Assignment a = r.seg(v, 4000, 5400);
  EXPECT_STREQ(a.rule, "join");
  const auto& r1 = r.c.clusters[0];
  EXPECT_EQ(r1.centroid, before);
  EXPECT_EQ(r1.bank.size(), 1u);
  EXPECT_EQ(r1.count, 1u);
  EXPECT_EQ(r1.total_ms, 1000 + 1400);
  EXPECT_EQ(r1.last_end_ms, 5400);
  ASSERT_EQ(r1.spans.size(), 1u);
  EXPECT_EQ(r1.spans[0].seq, 1u);
  EXPECT_NEAR(r1.spans[0].margin, 0.2f, 1e-5);
  EXPECT_EQ(r.c.centroid_rejected_short, 1u);
  EXPECT_EQ(r.c.centroid_admitted, 0u);
  // A segment kept out of the bank for its length is not stored for the window either.
  EXPECT_FALSE(r.c.window_embeddings.contains(1));
}

TEST(OnlineClusterer, OverlapWindowRecordsACannotLinkOnceAndJoinsWithoutTheBank) {
  Recorded r;
  r.c.create_cluster(axis(0), 1, 0, 1000);
  r.c.create_cluster(with_cosines({{axis(0), 0.5f}}, 1), 1, 0, 1000);
  const Vec v =
      with_cosines({{r.c.clusters[0].centroid, 0.80f}, {r.c.clusters[1].centroid, 0.70f}}, 20);
  // The same vector fits both rounds because the bank does not take it, so the centroids stay
  // where they were.
  for (int i = 0; i < 2; ++i) {
    const Assignment a = r.seg(v, 10'000 + i * 4000, 13'000 + i * 4000);
    EXPECT_STREQ(a.rule, "join");
    EXPECT_EQ(a.cluster_id, "R1");
    EXPECT_TRUE(a.ambiguous);
    // The best match comes first here.
    EXPECT_EQ(a.ambiguous_ids, (std::vector<std::string>{"R1", "R2"}));
  }
  EXPECT_EQ(r.c.cannot_links.size(), 1u);
  EXPECT_TRUE(r.c.cannot_links.contains({"R1", "R2"}));
  EXPECT_EQ(r.count_lines("[Diarization] cannot_link_recorded pair=R1+R2 reason=overlap_window"),
            1u);
  // The link is recorded and logged once for the pair, but the refusal is counted for each
  // segment.
  EXPECT_EQ(r.c.centroid_rejected_overlap, 2u);
  EXPECT_EQ(r.c.clusters[0].bank.size(), 1u);
  // Refused by the bank, both segments still add their 3,000 ms to R1.
  EXPECT_EQ(r.c.clusters[0].total_ms, 1000 + 6000);
}

TEST(OnlineClusterer, AnAliasOfTheBestIsNeitherRunnerUpNorMargin) {
  Recorded r;
  r.c.create_cluster(axis(0), 1, 0, 1000);
  r.c.create_cluster(with_cosines({{axis(0), 0.9f}}, 1), 1, 0, 1000);
  // Makes R2 an alias of R1 by hand, as a fold with version 1 would, without the joins that lead
  // to one.
  r.c.clusters[1].merged_into = std::pair{std::string("R1"), 1u};
  // The gap of 0.05 would mean overlap between two different speakers. Since R2 reads as R1 here,
  // the two scores count as one voice.
  const Vec v =
      with_cosines({{r.c.clusters[0].centroid, 0.80f}, {r.c.clusters[1].centroid, 0.75f}}, 20);
  const Assignment a = r.seg(v, 10'000, 13'000);
  EXPECT_FALSE(a.ambiguous);
  EXPECT_TRUE(r.c.cannot_links.empty());
  // R2 was the only other cluster, so no runner-up remains and the margin is 1.
  EXPECT_EQ(a.margin, 1.0f);
  EXPECT_EQ(a.cluster_id, "R1");
}

TEST(OnlineClusterer, RecentLabelCarriesOverOrYieldsToACloserOther) {
  // R2 is labelled confidently first; then a short provisional segment follows.
  struct Case {
    const char* name;
    std::int64_t pause;
    float to_r1, to_r2;
    const char* rule;
    const char* label;
  };
  // The label is still recent after 500 ms and lapsed after 600. Another cluster takes over when
  // it leads by at least 0.15: 0.56 - 0.40 = 0.16 does, 0.55 - 0.41 = 0.14 does not.
  const Case cases[] = {
      {"best is the recent label", 500, 0.20f, 0.55f, "carry_over", "R2"},
      {"other leads by 0.16", 500, 0.56f, 0.40f, "closer_other", "R1"},
      {"other leads by less than 0.15", 500, 0.55f, 0.41f, "carry_over", "R2"},
      {"600 ms later the label has lapsed", 600, 0.20f, 0.55f, "unlabelled", ""},
  };
  for (const Case& c : cases) {
    Recorded r = two_clusters();
    const Assignment first = r.seg(with_cosines({{axis(1), 0.9f}}, 30), 1000, 4000);
    ASSERT_EQ(first.cluster_id, "R2");
    // Built after the first join, which has moved R2's centroid, so the cosines must be taken from
    // the clusters as they are now.
    const Vec v = with_cosines(
        {{r.c.clusters[0].centroid, c.to_r1}, {r.c.clusters[1].centroid, c.to_r2}}, 31);
    const Assignment a = r.seg(v, 4000 + c.pause, 5000 + c.pause);
    EXPECT_STREQ(a.rule, c.rule) << c.name;
    EXPECT_EQ(a.cluster_id, c.label) << c.name;
    EXPECT_TRUE(a.provisional) << c.name;
    // A provisional label does not replace the confident one, even when it names R1. Otherwise one
    // doubtful segment could pass its guess on to the next.
    EXPECT_EQ(r.c.last_label, "R2") << c.name;
    EXPECT_EQ(r.c.retro.back().seq, 2u) << c.name;
  }
}

TEST(OnlineClusterer, FoldsAtTheThirdJoinAndSplitsAtTheSixth) {
  Recorded r;
  r.c.create_cluster(axis(0), 1, 0, 1000);                              // R1
  r.c.create_cluster(axis(1), 1, 0, 1000);                              // R2
  r.c.create_cluster(with_cosines({{axis(0), 0.75f}}, 2), 1, 0, 1000);  // R3, 0.75 to R1
  const Vec r3 = r.c.clusters[2].centroid;
  std::int64_t t = 10'000;
  for (int i = 1; i <= 3; ++i, t += 3000) {
    // Each segment equals R3's centroid, so the centroid stays put and its cosine to R1 is 0.75 at
    // each join.
    const Assignment a = r.seg(r3, t, t + 2500);
    EXPECT_STREQ(a.rule, "join");
    // The third join makes the fold, and its own result already carries the new label.
    EXPECT_EQ(a.cluster_id, i < 3 ? "R3" : "R1") << "join " << i;
    EXPECT_EQ(r.c.alias_events.size(), i < 3 ? 0u : 1u);
  }
  ASSERT_EQ(r.c.alias_events.size(), 1u);
  // A copy, because alias_events is cleared further down.
  const auto fold = r.c.alias_events[0];
  EXPECT_EQ(fold.kind, "fold");
  EXPECT_EQ(fold.from, "R3");
  EXPECT_EQ(fold.to, "R1");
  EXPECT_EQ(fold.label, "R1");
  EXPECT_EQ(fold.version, 1u);
  EXPECT_EQ(fold.streak, 3u);
  EXPECT_NEAR(fold.sim, 0.75f, 1e-4);
  EXPECT_EQ(fold.members.size(), 3u);
  EXPECT_EQ(r.c.clusters[2].merged_into, (std::pair{std::string("R1"), 1u}));
  EXPECT_EQ(r.count_lines("[Diarization] alias_fold from=R3 to=R1 version=1"), 1u);
  EXPECT_EQ(r.c.canonical("R3"), "R1");

  // Segments along axis 2 pull R3's centroid away from R1.
  r.c.alias_events.clear();
  // The mean of four copies of r3 and the first axis 2 vector lies at about 0.64 to R1, down from
  // 0.75, and each further join lowers it.
  for (int i = 1; i <= 6; ++i, t += 3000) {
    const Assignment a = r.seg(axis(2), t, t + 2500);
    // The segments still match R3 and feed its bank, but the label reads R1 until the sixth join
    // undoes the fold.
    EXPECT_EQ(a.cluster_id, i < 6 ? "R1" : "R3") << "join " << i;
  }
  ASSERT_EQ(r.c.alias_events.size(), 1u);
  const auto split = r.c.alias_events[0];
  EXPECT_EQ(split.kind, "split");
  EXPECT_EQ(split.label, "R3");
  EXPECT_EQ(split.version, 2u);
  EXPECT_EQ(split.streak, 6u);
  // The three joins from before the fold and the six since.
  EXPECT_EQ(split.members.size(), 9u);
  EXPECT_FALSE(r.c.clusters[2].merged_into.has_value());
  // The version counts folds and splits together, so the split is version 2 and not a second
  // version 1.
  EXPECT_EQ(r.c.alias_version, 2u);
}

TEST(OnlineClusterer, AmbiguityEndsWhenTheTwoIdsFoldIntoOne) {
  // Overlap-window joins of R3 (runner-up R1) keep R3's centroid where it is,
  // 0.75 to R1; the third folds R3 into R1, so both ids read R1.
  Recorded r;
  r.c.create_cluster(axis(0), 1, 0, 1000);
  r.c.create_cluster(axis(1), 1, 0, 1000);
  r.c.create_cluster(with_cosines({{axis(0), 0.75f}}, 2), 1, 0, 1000);
  // 0.80 - 0.70 leaves a gap of 0.10, inside the overlap window, so none of these segments enters
  // the bank.
  const Vec v = with_cosines({{r.c.clusters[2].centroid, 0.80f}, {axis(0), 0.70f}}, 9);
  for (int i = 1; i <= 3; ++i) {
    const Assignment a = r.seg(v, i * 3000, i * 3000 + 2500);
    EXPECT_STREQ(a.rule, "join");
    if (i < 3) {
      EXPECT_TRUE(a.ambiguous) << i;
      EXPECT_EQ(a.ambiguous_ids, (std::vector<std::string>{"R3", "R1"})) << i;
      EXPECT_EQ(a.cluster_id, "R3");
    } else {
      EXPECT_FALSE(a.ambiguous);
      EXPECT_TRUE(a.ambiguous_ids.empty());
      EXPECT_EQ(a.cluster_id, "R1");
      EXPECT_NEAR(a.margin, 0.8f, 1e-5) << "R1 is no runner-up of R3 any more; R2 at 0 is";
    }
  }
  // The third segment is refused by the bank as overlap too, although its result is no longer
  // ambiguous: the fold only happens after that choice.
  EXPECT_EQ(r.c.centroid_rejected_overlap, 3u);
  // The pair is stored with R1 first, although R3 was the better match. The link does not keep the
  // two from folding.
  EXPECT_TRUE(r.c.cannot_links.contains({"R1", "R3"}));
}

TEST(OnlineClusterer, AFoldNeedsThreeJoinsInARow) {
  Recorded r;
  r.c.create_cluster(axis(0), 1, 0, 1000);
  r.c.create_cluster(axis(1), 1, 0, 1000);
  r.c.create_cluster(with_cosines({{axis(0), 0.75f}}, 2), 1, 0, 1000);
  const Vec r3 = r.c.clusters[2].centroid;
  // Two joins near R1, one that takes R3 away from R1 (streak back to 0), two more.
  r.seg(r3, 10'000, 12'500);
  r.seg(r3, 13'000, 15'500);
  // The mean of three copies of r3 and this vector lies at about 0.62 to R1, too far away to go on
  // counting towards a fold.
  r.seg(with_cosines({{r3, 0.7f}, {axis(0), 0.1f}}, 9), 16'000, 18'500);
  EXPECT_EQ(r.c.alias_streaks["R3"].first, 0u);
  EXPECT_TRUE(r.c.alias_events.empty());
}

TEST(OnlineClusterer, CanonicalStopsAfterEightHops) {
  OnlineClusterer c;
  for (int i = 0; i < 11; ++i) c.create_cluster(axis(static_cast<std::size_t>(i)), 1, 0, 1);
  // Links each cluster to the one before it, which makes a chain of ten hops from R11 down to R1.
  for (std::size_t i = 1; i < 11; ++i)
    c.clusters[i].merged_into = std::pair{c.clusters[i - 1].id, 1u};
  // Eight hops from R11 end at R3, so a long or circular chain cannot hold the lookup for ever. R5
  // needs only four and reaches the end. An id that no cluster has comes back unchanged.
  EXPECT_EQ(c.canonical("R11"), "R3");
  EXPECT_EQ(c.canonical("R5"), "R1");
  EXPECT_EQ(c.canonical("R1"), "R1");
  EXPECT_EQ(c.canonical("R99"), "R99");
}

TEST(OnlineClusterer, WindowEmbeddingsEvictTheSmallestSeq) {
  OnlineClusterer c;
  c.create_cluster(axis(0), 1, 0, 1000);
  const std::vector<Span> spans{{0, 2000}};
  // Equal times keep the refinement pass away.
  for (int i = 0; i < 4001; ++i) {
    // Each segment must really join, because only bank members are stored for the window; a
    // failure stops the test at once.
    ASSERT_EQ(c.assign(axis(0), 0, 2000, spans).cluster_id, "R1");
  }
  EXPECT_EQ(c.window_embeddings.size(), 4000u);
  // 4,001 segments against a limit of 4,000: seq 1 makes room for the last.
  EXPECT_FALSE(c.window_embeddings.contains(1));
  EXPECT_TRUE(c.window_embeddings.contains(2));
  EXPECT_TRUE(c.window_embeddings.contains(4001));
}

TEST(OnlineClusterer, RecentAndRetroRingsAreBounded) {
  OnlineClusterer c;
  c.create_cluster(axis(0), 1, 0, 1);
  for (std::size_t i = 0; i < 45; ++i) {
    const std::vector<Span> spans{{0, 1000}};
    // The axis repeats only after 40 segments, when the pool of four has long dropped that voice,
    // so no candidate gathers a second member and becomes a cluster.
    c.assign(axis(1 + i % 40), 0, 1000, spans);  // far from R1: never labelled
  }
  EXPECT_EQ(c.recent.size(), 8u);
  // Of seqs 1 to 45 the last eight are 38 to 45, and the last forty are 6 to 45.
  EXPECT_EQ(c.recent.front().first, 38u);
  EXPECT_EQ(c.retro.size(), 40u);
  EXPECT_EQ(c.retro.front().seq, 6u);
  EXPECT_LE(c.candidates.size(), 4u);
}

TEST(OnlineClusterer, SegmentDiagIsTakenBeforeTheSegmentChangesAnything) {
  OnlineClusterer c;
  c.create_cluster(axis(0), 1, 0, 1);
  const std::vector<Span> spans{{0, 3000}};
  const Vec v = with_cosines({{axis(0), 0.8f}}, 5);
  c.assign(v, 0, 3000, spans);
  c.assign(v, 0, 3000, spans);
  ASSERT_TRUE(c.segment_diag.has_value());
  EXPECT_EQ(c.segment_diag->seq, 2u);
  ASSERT_EQ(c.segment_diag->bank_sims.size(), 1u);
  EXPECT_EQ(c.segment_diag->bank_sims[0].second.size(),
            2u);  // the first join's member, not the second's
  // The second segment is compared with the first but not with itself. The two vectors are equal,
  // hence the cosine of 1.
  ASSERT_EQ(c.segment_diag->recent_sims.size(), 1u);
  EXPECT_EQ(c.segment_diag->recent_sims[0].first, 1u);
  EXPECT_NEAR(c.segment_diag->recent_sims[0].second, 1.0f, 1e-5);
}

TEST(OnlineClusterer, IdentitiesAndPrintsGoByExactId) {
  OnlineClusterer c;
  c.create_cluster(axis(0), 1, 0, 1);
  // An id that no cluster has is ignored, and R1 is left as it was.
  c.set_identity("R9", {.speaker_id = "p9", .speaker_name = "Nine"});
  EXPECT_FALSE(c.clusters[0].identity.has_value());
  c.set_identity("R1", {.speaker_id = "p1", .speaker_name = "Ada", .similarity = 0.9f});
  ASSERT_TRUE(c.clusters[0].identity.has_value());
  EXPECT_EQ(c.clusters[0].identity->speaker_name, "Ada");

  EXPECT_FALSE(c.push_ident_print("R2", {1.0f}).has_value());
  const auto first = c.push_ident_print("R1", {3.0f, 4.0f});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->first, 1u);
  // {3, 4} has length 5, so the returned print is {0.6, 0.8}.
  EXPECT_NEAR(first->second[0], 0.6f, 1e-6);
  c.push_ident_print("R1", {1.0f, 2.0f, 3.0f});  // another length: counted, not summed
  // Points exactly against the first print, so the sum is zero. Dividing that by its own length
  // would give NaN.
  const auto third = c.push_ident_print("R1", {-3.0f, -4.0f});
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->first, 3u);
  EXPECT_EQ(third->second, (Vec{0.0f, 0.0f}));  // a zero sum stays unnormalised
}

TEST(OnlineClusterer, CreateClusterNumbersAndReserves) {
  OnlineClusterer c;
  // The next number can start anywhere; the new id uses it first and then moves it on.
  c.next_number = 4;
  EXPECT_EQ(c.create_cluster(Vec{3.0f, 4.0f}, 2, 1000, 800), "R4");
  EXPECT_EQ(c.next_number, 5u);
  const auto& r4 = c.clusters[0];
  EXPECT_EQ(r4.centroid, (Vec{0.6f, 0.8f}));
  EXPECT_EQ(r4.bank.size(), 1u);
  EXPECT_EQ(r4.count, 2u);
  // The segment is given as 1000 to 800, so its end lies before its start.
  EXPECT_EQ(r4.total_ms, 0);  // a negative duration counts as 0
  EXPECT_EQ(r4.last_end_ms, 800);
  EXPECT_GE(r4.ident_audio.capacity(), 80'000u);
}

TEST(ClusterBank, FullBankDropsOutliersAndReplacesTheMemberNearestTheCentroid) {
  using speaker_diarization::clustering::bank_insert;
  using speaker_diarization::clustering::derive_centroid;
  std::vector<Vec> bank;
  // Twelve members around axis 0; member 5 sits nearest the centroid.
  for (std::size_t i = 0; i < 12; ++i) {
    // Each member leans towards its own axis, so they all differ. Member 5 has a cosine of about
    // 0.94 to the centroid and the others about 0.82.
    bank.push_back(with_cosines({{axis(0), i == 5 ? 0.95f : 0.8f}}, 1 + i));
  }
  const Vec centroid = derive_centroid(bank);
  const auto before = bank;
  // At 0.4 to the centroid the newcomer counts as an outlier, and a full bank refuses it.
  bank_insert(bank, with_cosines({{centroid, 0.4f}}, 40));
  EXPECT_EQ(bank, before);
  // At 0.9 it is accepted and takes the place of the member nearest the centroid, the one whose
  // loss costs the bank the least variety.
  const Vec near = with_cosines({{centroid, 0.9f}}, 41);
  bank_insert(bank, near);
  ASSERT_EQ(bank.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    if (i == 5) {
      // The replacement happens in place: the other eleven keep their positions and their exact
      // values.
      EXPECT_NEAR(diar_test::cosine(bank[i], near), 1.0f, 1e-6);
    } else {
      EXPECT_EQ(bank[i], before[i]) << i;
    }
  }
}

TEST(ClusterBank, BelowCapacityEvenAnOutlierIsKept) {
  std::vector<Vec> bank{axis(0)};
  // A zero vector resembles nothing, yet it is kept, because outliers are only refused once the
  // bank is full.
  speaker_diarization::clustering::bank_insert(bank, Vec(axis(1).size(), 0.0f));
  speaker_diarization::clustering::bank_insert(bank, axis(1));
  EXPECT_EQ(bank.size(), 3u);
}

TEST(ClusterBank, CentroidMeanAndDispersion) {
  using namespace speaker_diarization::clustering;
  EXPECT_TRUE(derive_centroid({}).empty());
  // A shorter member adds only its own elements; a longer one only the first member's width.
  const std::vector<Vec> bank{{1.0f, 0.0f}, {0.0f}, {0.0f, 1.0f, 7.0f}};
  const Vec c = derive_centroid(bank);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_NEAR(c[0], 0.70710678f, 1e-6);
  EXPECT_NEAR(c[1], 0.70710678f, 1e-6);
  // One member forms no pair, so there is no dispersion to report, which is not the same as 0.
  EXPECT_FALSE(bank_dispersion(std::vector<Vec>{{1.0f}}).has_value());
  const std::vector<Vec> three{{1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
  // The mean over the three pairs: one pair is orthogonal and two lie at 45 degrees, about 0.471
  // in all.
  EXPECT_NEAR(*bank_dispersion(three), (0.0f + 0.70710678f + 0.70710678f) / 3.0f, 1e-6);
  // Members of different lengths compare as 0. Cutting them to the shorter length would give 1
  // here. The tolerance of 0 makes the check exact.
  EXPECT_NEAR(*bank_dispersion(std::vector<Vec>{{1.0f}, {1.0f, 0.0f}}), 0.0f, 0.0f);
}

// More members than one sweep takes, one shorter and one longer among them:
// the same sum, element by element in member order, as adding them one by one.
TEST(ClusterBank, MeanOfManyMembersAddsThemInOrder) {
  std::mt19937 rng(23);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  // Member 0 keeps its 192 elements and so sets the width for the two odd lengths below.
  std::vector<Vec> members(37, Vec(192));
  for (Vec& m : members) {
    for (float& x : m) x = noise(rng);
  }
  members[3].resize(200, 5.0f);  // longer: only the first 192 count
  members[17].resize(100);       // shorter: only its own elements
  Vec sum(192, 0.0f);
  // The plain reference: one member after another, each only as far as it reaches.
  for (const Vec& m : members) {
    for (std::size_t i = 0; i < std::min(sum.size(), m.size()); ++i) sum[i] += m[i];
  }
  const Vec mean = speaker_diarization::clustering::mean_vector(members);
  const Vec expected = speaker_diarization::clustering::unit_normalised(sum);
  ASSERT_EQ(mean.size(), expected.size());
  for (std::size_t i = 0; i < mean.size(); ++i) {
    // Float addition depends on its order, so summing the members in another order could change
    // the last bits. Comparing the bits catches that, and it also tells 0.0 from -0.0, which ==
    // does not.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mean[i]), std::bit_cast<std::uint32_t>(expected[i]))
        << i;
  }
}

}  // namespace
