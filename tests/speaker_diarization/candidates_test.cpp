/*
 * Drives the pool in which the clusterer gathers unknown voices until they become a cluster, merge
 * into one or are dropped. Each test seeds clusters directly, then sends vectors with chosen
 * cosines through Pool::seg and reads the returned assignment, the clusterer's public state and
 * its log lines. Seeding uses no sequence number, so segments count from 1 unless a test sets
 * next_seq. Order and times matter: turns, pruning and the look back at earlier segments depend on
 * the gaps between calls, and cluster_events describes the latest segment only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "speaker_diarization/clustering.h"
#include "speaker_diarization/vectors.h"

namespace {

using diar_test::axis;
using diar_test::Vec;
using diar_test::with_cosines;
using speaker_diarization::clustering::Assignment;
using speaker_diarization::clustering::OnlineClusterer;
using speaker_diarization::clustering::RetroSegment;
using speaker_diarization::clustering::Span;

// Joins a clusterer with a copy of its log. The sink holds a pointer to this object, so a Pool has
// to stay where it was built for as long as segments are sent.
struct Pool {
  OnlineClusterer c;
  std::vector<std::string> lines;
  Pool() {
    c.log_sink = [this](const std::string& line) { lines.push_back(line); };
  }
  // Sends one segment whose speech is a single span from start to end, as if it held no inner
  // pauses.
  Assignment seg(const Vec& v, std::int64_t start, std::int64_t end) {
    const std::vector<Span> spans{{start, end}};
    return c.assign(v, start, end, spans);
  }
  bool logged(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// Keeps the order of the spans, so the tests also check how promoted segments are sorted.
std::vector<std::uint64_t> seqs_of(
    const std::vector<speaker_diarization::clustering::PromotedSpan>& spans) {
  std::vector<std::uint64_t> out;
  for (const auto& s : spans) out.push_back(s.seq);
  return out;
}

TEST(Candidates, AFullPoolEvictsTheOldestAndOpensAnew) {
  Pool p;
  p.c.create_cluster(axis(0), 1, 0, 1);
  // Four voices orthogonal to each other and to R1, then a fifth.
  p.seg(axis(1), 1000, 2000);
  // The vectors are orthogonal, so none joins another's candidate. All the times lie within 20
  // seconds, so pruning cannot empty a place before the fifth voice needs it.
  p.seg(axis(2), 2500, 3500);
  p.seg(axis(3), 4000, 5000);
  p.seg(axis(4), 5500, 6500);
  ASSERT_EQ(p.c.candidates.size(), 4u);
  const Assignment a = p.seg(axis(5), 7000, 8000);
  EXPECT_TRUE(a.provisional);
  ASSERT_EQ(p.c.candidates.size(), 4u);
  // The candidate of seq 1 has made room: what is left runs from seq 2 to seq 5, oldest first.
  EXPECT_EQ(p.c.candidates.front().seqs, std::vector<std::uint64_t>{2});
  EXPECT_EQ(p.c.candidates.back().seqs, std::vector<std::uint64_t>{5});
  EXPECT_TRUE(p.logged("[Diarization] candidate_evicted members=1 reason=pool_full"));
  EXPECT_TRUE(p.logged("[Diarization] candidate_opened members=1 pool=4"));
}

TEST(Candidates, CandidatesMoreThanTwentySecondsAwayArePruned) {
  Pool p;
  p.c.create_cluster(axis(0), 1, 0, 1);
  p.seg(axis(1), 1000, 2000);
  p.seg(axis(2), 15'000, 16'000);
  p.seg(axis(3), 22'001, 23'000);  // 20,001 ms after the first candidate's end
  // The second candidate ends at 16,000, only 6,001 ms before the new segment, and stays. Pruning
  // comes before the new candidate is opened, so the log says 2 -> 1 although the pool holds two
  // again afterwards.
  EXPECT_TRUE(p.logged("[Diarization] candidates_pruned 2 -> 1"));
  ASSERT_EQ(p.c.candidates.size(), 2u);
  EXPECT_EQ(p.c.candidates.front().seqs, std::vector<std::uint64_t>{2});
}

// Members with pairwise cosine 0.8, far from R1.
struct Trio {
  Vec a = axis(1);
  Vec b = with_cosines({{axis(1), 0.8f}}, 2);
  // c is set against both a and b. Fixing only its cosine to a would leave the pair b-c open, and
  // the coherence check looks at the lowest pair.
  Vec c = with_cosines({{axis(1), 0.8f}, {with_cosines({{axis(1), 0.8f}}, 2), 0.8f}}, 3);
};

TEST(Candidates, ConsecutiveMembersDeferUntilASecondTurnConfirms) {
  Pool p;
  p.c.create_cluster(axis(0), 1, 0, 1);
  const Trio t;
  p.seg(t.a, 1000, 2000);
  const Assignment second = p.seg(t.b, 2300, 3300);  // seq 2 right after seq 1, 300 ms pause
  EXPECT_TRUE(second.provisional);
  ASSERT_EQ(p.c.cluster_events.size(), 1u);
  const auto& defer = p.c.cluster_events[0];
  EXPECT_EQ(defer.kind, "defer");
  EXPECT_TRUE(defer.cluster_id.empty());
  EXPECT_TRUE(defer.matrix.empty());
  EXPECT_EQ(defer.seqs, (std::vector<std::uint64_t>{1, 2}));
  ASSERT_TRUE(defer.coherence.has_value());
  // The 300 ms pause does not begin a new turn. The two members are coherent and separated, so the
  // missing second turn is the only thing that holds them back.
  EXPECT_EQ(defer.coherence->turns, 1u);
  EXPECT_FALSE(defer.coherence->turns_ok);
  EXPECT_TRUE(defer.coherence->coherent);
  EXPECT_TRUE(defer.coherence->separated);
  EXPECT_NEAR(defer.coherence->coherence_min, 0.8f, 1e-5);
  EXPECT_EQ(defer.merge_threshold, 0.7f);

  const Assignment third = p.seg(t.c, 4000, 5000);  // 700 ms pause: a second turn
  EXPECT_STREQ(third.rule, "candidate_confirmed");
  EXPECT_EQ(third.cluster_id, "R2");
  EXPECT_TRUE(third.created);
  EXPECT_FALSE(third.provisional);
  // The first two segments were returned without a label. promoted hands them back together with
  // the confirming one, so the caller can label them afterwards.
  EXPECT_EQ(seqs_of(third.promoted), (std::vector<std::uint64_t>{1, 2, 3}));
  ASSERT_EQ(p.c.clusters.size(), 2u);
  const auto& r2 = p.c.clusters[1];
  EXPECT_EQ(r2.count, 3u);
  // The time runs from the first start to the last end, 5000 - 1000, pauses included. The three
  // segments alone add up to 3,000.
  EXPECT_EQ(r2.total_ms, 4000);
  EXPECT_EQ(r2.last_end_ms, 5000);
  EXPECT_TRUE(p.c.candidates.empty());
  // The defer event of the previous segment is gone: the list starts afresh with each segment.
  ASSERT_EQ(p.c.cluster_events.size(), 1u);
  const auto& create = p.c.cluster_events[0];
  EXPECT_EQ(create.kind, "create");
  EXPECT_EQ(create.members, 3u);
  // Two clusters form one pair, so the matrix has one entry.
  EXPECT_EQ(create.matrix.size(), 1u);
  EXPECT_EQ(create.coherence->turns, 2u);
  EXPECT_TRUE(p.lines.back().starts_with(
      "[Diarization] candidate_confirmed cluster=R2 members=3 agreement="));
  EXPECT_EQ(p.c.last_label, "R2");
}

TEST(Candidates, TrimmingDropsTheOddMemberAndTheNewestMustSurvive) {
  // A-B 0.9, A-C 0.5, B-C 0.5. A and B lie at 0.59 to R1, so their mean is
  // too close to R1 (above SEP) until R1 moves away by joining another voice.
  const Vec a = with_cosines({{axis(0), 0.59f}}, 1);
  const Vec b = with_cosines({{axis(0), 0.59f}, {a, 0.9f}}, 2);
  const Vec c = with_cosines({{a, 0.5f}, {b, 0.5f}, {axis(0), 0.3f}}, 3);
  // The mean of A and B lies at 1.18 / sqrt(3.8), about 0.605, to R1 and fails the limit of 0.6.
  // Once this vector has joined, R1's centroid has turned towards axis 4 and the same mean lies at
  // about 0.56.
  const Vec moves_r1 = with_cosines({{axis(0), 0.7f}}, 4);
  struct Case {
    const char* name;
    std::vector<Vec> order;  // the third entry is R1's own segment
    const char* rule;
  };
  const Case cases[] = {
      {"odd member newest: deferred", {a, b, moves_r1, c}, "provisional"},
      {"odd member in the middle: confirmed from A and B",
       {a, c, moves_r1, b},
       "candidate_confirmed"},
  };
  for (const Case& k : cases) {
    Pool p;
    p.c.create_cluster(axis(0), 1, 0, 1);
    Assignment last;
    for (std::size_t i = 0; i < k.order.size(); ++i) {
      // Segments last 2 seconds with 1 second between them, so the turn check passes and the
      // outcome depends on trimming alone.
      const auto start = static_cast<std::int64_t>(1000 + i * 3000);
      last = p.seg(k.order[i], start, start + 2000);
    }
    EXPECT_STREQ(last.rule, k.rule) << k.name;
    ASSERT_EQ(p.c.cluster_events.size(), 1u) << k.name;
    const auto& report = *p.c.cluster_events[0].coherence;
    // The report counts the members left after trimming and the full number separately. The lowest
    // cosine is taken over those left: 0.9 for A and B, where C would bring it to 0.5.
    EXPECT_EQ(report.core_members, 2u) << k.name;
    EXPECT_EQ(report.all_members, 3u) << k.name;
    EXPECT_NEAR(report.coherence_min, 0.9f, 1e-5) << k.name;
    EXPECT_TRUE(report.turns_ok && report.coherent && report.separated) << k.name;
    if (std::string(k.rule) == "candidate_confirmed") {
      EXPECT_EQ(p.c.clusters.back().count, 2u);
      // Seq 2 was the trimmed member and seq 3 went to R1, which leaves 1 and 4.
      EXPECT_EQ(seqs_of(last.promoted), (std::vector<std::uint64_t>{1, 4})) << k.name;
    } else {
      EXPECT_EQ(p.c.cluster_events[0].kind, "defer");
      ASSERT_EQ(p.c.candidates.size(), 1u);
      EXPECT_EQ(p.c.candidates[0].count, 3u) << "trimming never removes members";
    }
  }
}

TEST(Candidates, OverlapSegmentsAddSpansButNoMember) {
  Pool p;
  p.c.create_cluster(axis(0), 1, 0, 1);
  p.c.create_cluster(with_cosines({{axis(0), 0.5f}}, 1), 1, 0, 1);
  // Below JOIN on both, runner-up above OVSIM and within OVMARGIN: the overlap window.
  const Vec v =
      with_cosines({{p.c.clusters[0].centroid, 0.59f}, {p.c.clusters[1].centroid, 0.56f}}, 10);
  const Assignment first = p.seg(v, 1000, 3000);
  EXPECT_TRUE(first.ambiguous);
  ASSERT_EQ(p.c.candidates.size(), 1u);
  EXPECT_EQ(p.c.candidates[0].count, 1u) << "the segment that opens a candidate is its member";
  // A copy, because the comparison below needs the value from before the second segment.
  const Vec centroid = p.c.candidates[0].centroid;
  p.seg(v, 3500, 5500);
  ASSERT_EQ(p.c.candidates.size(), 1u);
  const auto& cand = p.c.candidates[0];
  EXPECT_EQ(cand.count, 1u);
  EXPECT_EQ(cand.members.size(), 1u);
  EXPECT_EQ(cand.centroid, centroid);
  EXPECT_EQ(cand.seqs, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(cand.spans.size(), 2u);
  EXPECT_EQ(cand.last_end_ms, 5500);
  // Only the second segment counts as refused. The first opened the candidate and became its
  // member despite the overlap.
  EXPECT_EQ(p.c.candidate_rejected_overlap, 1u);
}

TEST(Candidates, AReadyCandidateCloseToAClusterMergesIntoIt) {
  Pool p;
  p.c.create_cluster(axis(0), 1, 0, 1);  // R1
  p.c.create_cluster(axis(1), 1, 0, 1);  // R2
  // Short segments 0.65 to R2 and 0.52 to R1: margin-gated, so they gather in
  // a candidate whose mean lies at 0.75 to R2.
  const Vec m1 = with_cosines({{axis(1), 0.65f}, {axis(0), 0.52f}}, 2);
  // The mean of m1 and m2 has cosine 1.3 / sqrt(3), about 0.751, to R2. That is above the merge
  // threshold of 0.7, although each segment alone reaches only 0.65.
  const Vec m2 = with_cosines({{axis(1), 0.65f}, {axis(0), 0.52f}, {m1, 0.5f}}, 3);
  const Assignment first = p.seg(m1, 1000, 2000);
  EXPECT_STREQ(first.rule, "margin_gate");
  const Assignment a = p.seg(m2, 3000, 4000);
  EXPECT_STREQ(a.rule, "candidate_merged");
  EXPECT_EQ(a.cluster_id, "R2");
  EXPECT_FALSE(a.provisional);
  EXPECT_FALSE(a.created);
  EXPECT_NEAR(a.sim, 0.75f, 1e-3);
  EXPECT_EQ(seqs_of(a.promoted), (std::vector<std::uint64_t>{1, 2}));
  const auto& r2 = p.c.clusters[1];
  EXPECT_EQ(r2.count, 3u);
  EXPECT_EQ(r2.seqs, (std::vector<std::uint64_t>{1, 2}));
  // Both segments count as members, but the merge adds one entry to the bank, not one for each.
  EXPECT_EQ(r2.bank.size(), 2u);
  // The candidate brings its whole stretch from 1000 to 4000, pause included, on top of the 1 ms
  // that R2 was seeded with.
  EXPECT_EQ(r2.total_ms, 1 + 3000);
  EXPECT_EQ(r2.last_end_ms, 4000);
  EXPECT_EQ(p.c.clusters.size(), 2u);
  ASSERT_EQ(p.c.cluster_events.size(), 1u);
  EXPECT_EQ(p.c.cluster_events[0].kind, "merge");
  EXPECT_FALSE(p.c.cluster_events[0].coherence.has_value());
  EXPECT_EQ(p.c.cluster_events[0].sims.size(), 2u);
  EXPECT_TRUE(p.logged("[Diarization] candidate_merged cluster=R2 members=2 sim=0.751"));
}

TEST(Candidates, ConfirmationPromotesRecentLookAlikesOnly) {
  Pool p;
  p.c.create_cluster(axis(0), 1, 0, 1);
  const Vec voice = axis(1);
  const std::int64_t now_end = 200'000;
  struct Earlier {
    std::uint64_t seq;
    std::int64_t ago_ms;  // end before the confirming segment's end
    float sim;
    bool promoted;
  };
  // The look back reaches 90 seconds, limit included: 102 ends exactly 90,000 ms before and is
  // taken, 101 at 95,000 is not. 104 is recent enough but not similar enough at 0.55, while 0.61
  // is.
  const Earlier earlier[] = {
      {101, 95'000, 0.65f, false}, {102, 90'000, 0.65f, true}, {103, 80'000, 0.65f, true},
      {104, 80'000, 0.55f, false}, {105, 85'000, 0.61f, true},
  };
  // Each earlier segment gets an axis of its own, so that they resemble one another only through
  // the shared voice.
  std::size_t free_axis = 20;
  for (const Earlier& e : earlier) {
    const std::int64_t end = now_end - e.ago_ms;
    p.c.retro.push_back(RetroSegment{.spans = {{end - 1000, end}},
                                     .seq = e.seq,
                                     .start_ms = end - 1000,
                                     .end_ms = end,
                                     .sim = 0.3f,
                                     .margin = 0.1f,
                                     .embedding = with_cosines({{voice, e.sim}}, free_axis++)});
  }
  // This one is recent but its embedding has a single element, so it cannot be compared with the
  // voice and must stay.
  p.c.retro.push_back(
      RetroSegment{.seq = 106, .start_ms = 190'000, .end_ms = 191'000, .embedding = {1.0f}});
  // Numbers the two live segments 200 and 201, clear of the seqs placed in retro by hand.
  p.c.next_seq = 200;
  p.seg(voice, now_end - 3000, now_end - 2000);
  const Assignment a = p.seg(voice, now_end - 1000, now_end);  // 1 s pause: second turn
  ASSERT_STREQ(a.rule, "candidate_confirmed");
  std::vector<std::uint64_t> expected{102, 105, 103, 200, 201};
  EXPECT_EQ(seqs_of(a.promoted), expected) << "sorted by start";
  // Removed newest first, so the retro seqs follow the kept ones in reverse.
  EXPECT_EQ(p.c.clusters.back().seqs, (std::vector<std::uint64_t>{200, 201, 105, 103, 102}));
  std::vector<std::uint64_t> left;
  for (const auto& r : p.c.retro) left.push_back(r.seq);
  // Seq 200 was put in retro when it arrived unlabelled, and it stays there although it was
  // promoted as a candidate member. Seq 201 got its label at once and never entered.
  EXPECT_EQ(left, (std::vector<std::uint64_t>{101, 104, 106, 200}));
}

TEST(Candidates, NoNinthClusterIsConfirmed) {
  Pool p;
  for (std::size_t i = 0; i < 8; ++i) p.c.create_cluster(axis(i), 1, 0, 1);
  p.seg(axis(9), 1000, 2000);
  // The same voice returns after a 1 second pause, which confirmed a cluster in the test above.
  // With eight clusters present the candidate only gathers members, and not even a defer event is
  // reported.
  const Assignment a = p.seg(axis(9), 3000, 4000);
  EXPECT_TRUE(a.provisional);
  EXPECT_EQ(p.c.clusters.size(), 8u);
  EXPECT_TRUE(p.c.cluster_events.empty());
  ASSERT_EQ(p.c.candidates.size(), 1u);
  EXPECT_EQ(p.c.candidates[0].count, 2u);
  EXPECT_TRUE(
      p.lines.back().starts_with("[Diarization] candidate_accumulated members=2 agreement=1.000"));
}

}  // namespace
