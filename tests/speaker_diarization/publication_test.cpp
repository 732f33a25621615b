/*
 * Checks how clustering results become published records: first the text of single records, then
 * whole runs in which segments go through a real clusterer and a publisher that notes each call. A
 * run keeps its clusterer, tally and call list between segments, so a test can build up history,
 * clear the list and look at one segment alone. The order of the calls matters as much as their
 * text: alias records and revisions precede the segment's own record, and the identity step closes
 * the sequence. Other tests follow the side effects of publishing, namely the counters, the audio
 * gathered for identification and the diagnostic hooks.
 */
#include "speaker_diarization/publication.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "speaker_diarization/vectors.h"

namespace {

using diar_test::axis;
using diar_test::Vec;
using diar_test::with_cosines;
using speaker_diarization::clustering::AliasEvent;
using speaker_diarization::clustering::Assignment;
using speaker_diarization::clustering::OnlineClusterer;
using speaker_diarization::clustering::PromotedSpan;
using speaker_diarization::clustering::Span;
namespace worker = speaker_diarization::worker;

// Collects everything in call order: "line:<text>", "timeline:<json>", "after".
class CapturePublisher final : public worker::Publisher {
 public:
  void timeline(const nlohmann::json& record) override { calls.push_back("timeline:" + record.dump()); }
  void line(std::string text) override { calls.push_back("line:" + text); }
  void after_segment(OnlineClusterer& c) override {
    calls.push_back("after");
    // Taken at the moment of the call, so a test can tell that a new cluster already existed when
    // the identity step ran.
    after_clusters = c.clusters.size();
  }
  std::optional<std::filesystem::path> dump_dir() override { return std::nullopt; }

  std::vector<std::string> calls;
  std::size_t after_clusters = 0;
};

TEST(Publication, RoundsHalvesAwayFromZeroAndWritesAFraction) {
  // 0.8125 and -0.0625 are exact in binary, so they are true halves: 812.5 thousandths go to 813
  // and -62.5 to -63. The row for 0.1 shows that the float's widened digits do not reach the text,
  // and NaN and infinity, which JSON cannot hold as numbers, become null.
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.8125f, "0.813"}, {0.81249f, "0.812"},     {1.0f, "1.0"},
      {0.0f, "0.0"},      {-0.0625f, "-0.063"},    {0.1f, "0.1"},
      {-1.5f, "-1.5"},    {std::nanf(""), "null"}, {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(worker::rounded(c.value).dump(), c.text) << c.value;
}

TEST(Publication, ScoresTextHasThreeDecimalsBestFirst) {
  // The same 0.8125 that the rounding above turns into 0.813 reads 0.812 here, because formatting
  // to fixed decimals takes an exact half to the even digit. The pairs are passed in already
  // sorted.
  EXPECT_EQ(worker::scores_text({{"R2", 0.8125f}, {"R1", 0.455f}}), "R2:0.812 R1:0.455");
  EXPECT_EQ(worker::scores_text({}), "");
}

// The JSON library sorts object keys by name, so the text is stable and can be compared whole. One
// similarity appears in two forms in the same record: "sim" is 0.813 as a rounded number, "scores"
// has 0.812 as formatted text.
TEST(Publication, SegmentRecordGolden) {
  Assignment a;
  a.cluster_id = "R2";
  a.scores = {{"R2", 0.8125f}, {"R1", 0.5f}};
  a.rule = "join";
  a.sim = 0.8125f;
  a.margin = 1.0f;
  const std::vector<Span> spans{{1000, 1800}, {2000, 3100}};
  // The embedding and the audio stay unset, as the record carries neither.
  const worker::SegmentView seg{.spans = spans, .start_ms = 1000, .end_ms = 3100, .members = 4};
  EXPECT_EQ(worker::record_text(worker::segment_record(a, seg, 17)),
            R"({"acoustic_overlap":false,"ambiguous":[],"cluster_id":"R2","created":false,)"
            R"("end_ms":3100,"kind":"speaker","margin":1.0,"members":4,"provisional":false,)"
            R"("rule":"join","scores":"R2:0.812 R1:0.500","seg_id":17,"sim":0.813,)"
            R"("spans":[[1000,1800],[2000,3100]],"start_ms":1000})");
}

// Each row leaves the weaker flags set where it can, so the result shows which condition wins: a
// missing id beats both flags, and ambiguous beats provisional.
TEST(Publication, SegmentKindPrecedence) {
  const struct {
    const char* id;
    bool ambiguous, provisional;
    const char* kind;
  } cases[] = {
      {"", true, true, "unlabelled"},
      {"R1", true, true, "ambiguous"},
      {"R1", false, true, "provisional"},
      {"R1", false, false, "speaker"},
  };
  for (const auto& c : cases) {
    Assignment a;
    a.cluster_id = c.id;
    a.ambiguous = c.ambiguous;
    a.provisional = c.provisional;
    EXPECT_EQ(worker::segment_record(a, {}, 0)["kind"], c.kind)
        << c.id << c.ambiguous << c.provisional;
  }
}

TEST(Publication, RevisionAndAliasRecordsGolden) {
  // The seq of a promoted span does not appear in its revision record, and neither does any
  // segment id; consumers can tell a revision by that and by "revision":true.
  const PromotedSpan span{.spans = {{500, 900}},
                          .seq = 3,
                          .start_ms = 500,
                          .end_ms = 900,
                          .sim = 0.66666f,
                          .margin = 0.05f};
  EXPECT_EQ(worker::record_text(worker::revision_record(span, "R4", "alias_fold_v3")),
            R"({"acoustic_overlap":false,"ambiguous":[],"cluster_id":"R4","end_ms":900,)"
            R"("evidence":"alias_fold_v3","kind":"speaker","margin":0.05,"provisional":false,)"
            R"("revision":true,"sim":0.667,"spans":[[500,900]],"start_ms":500})");
  // Only the number of members is written, here two copies of one span as "windows":2. The
  // similarity 0.7504 rounds to 0.750 and, being a number, prints as 0.75.
  const AliasEvent fold{.from = "R3",
                        .to = "R1",
                        .members = {span, span},
                        .label = "R1",
                        .kind = "fold",
                        .version = 2,
                        .sim = 0.7504f,
                        .streak = 3};
  EXPECT_EQ(worker::record_text(worker::alias_record(fold)),
            R"({"action":"fold","from":"R3","label":"R1","similarity":0.75,"streak":3,"to":"R1",)"
            R"("version":2,"windows":2})");
}

// One clusterer with its tally and publisher, fed segment by segment. The state carries over
// between calls to seg(), which the tests about confirmation and folding depend on.
struct PublishRun {
  OnlineClusterer c;
  worker::Tally tally;
  CapturePublisher pub;
  std::vector<float> audio = std::vector<float>(16'000, 0.25f);

  // Publishes a segment with a single span over its whole time. The audio is the same buffer
  // whatever the times say, so its length need not match end - start.
  void seg(const Vec& v, std::int64_t start, std::int64_t end,
           const worker::SegmentHooks& hooks = {}) {
    const std::vector<Span> spans{{start, end}};
    worker::publish_segment(pub, c, tally,
                            {.embedding = v,
                             .spans = spans,
                             .audio = audio,
                             .start_ms = start,
                             .end_ms = end,
                             .members = 2},
                            hooks);
  }
  std::vector<std::string> lines_with(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& call : pub.calls) {
      if (call.starts_with(prefix)) out.push_back(call);
    }
    return out;
  }
};

// The first segment on axis 1 is at right angles to R1 and gets no cluster yet; the second one
// confirms the candidate and creates R2. Both segments are then revised to R2, the current one
// included, before its own record follows.
TEST(Publication, ConfirmationPublishesRevisionsBeforeTheSegmentRecord) {
  PublishRun run;
  run.c.create_cluster(axis(0), 1, 0, 1);
  run.seg(axis(1), 1000, 2000);
  // Drops what the first segment published, so the indexes below count from the second one.
  run.pub.calls.clear();
  run.seg(axis(1), 3000, 4000);
  const auto& calls = run.pub.calls;
  // Two revisions and one segment record, each as a log line and a timeline event, plus the
  // closing step: 3 × 2 + 1 = 7.
  ASSERT_EQ(calls.size(), 7u);
  // Each record goes to the log first, then to the timeline; the identity step comes last.
  EXPECT_TRUE(calls[0].starts_with("line:[Diarization] {") &&
              calls[0].find("\"revision\":true") != std::string::npos);
  EXPECT_NE(calls[0].find(R"("cluster_id":"R2","end_ms":2000,"evidence":"candidate_confirmed")"),
            std::string::npos);
  // Without its tag the log line must equal the timeline event byte for byte.
  EXPECT_EQ(calls[1], "timeline:" + calls[0].substr(std::string("line:[Diarization] ").size()));
  EXPECT_NE(calls[2].find(R"("end_ms":4000,"evidence":"candidate_confirmed")"), std::string::npos);
  EXPECT_NE(calls[4].find(R"("created":true)"), std::string::npos);
  EXPECT_NE(calls[4].find(R"("rule":"candidate_confirmed")"), std::string::npos);
  EXPECT_NE(calls[4].find(R"("seg_id":2)"), std::string::npos);
  EXPECT_EQ(calls[6], "after");
  // R1 and the new R2: the cluster is in place before the identity step runs.
  EXPECT_EQ(run.pub.after_clusters, 2u);
}

// R3 lies at cosine 0.75 to R1. Three segments in a row that match R3 make a streak of 3, and the
// third one folds R3 into R1.
TEST(Publication, AFoldLogsItsAliasRecordThenItsRevisions) {
  PublishRun run;
  run.c.create_cluster(axis(0), 1, 0, 1);
  run.c.create_cluster(axis(1), 1, 0, 1);
  run.c.create_cluster(with_cosines({{axis(0), 0.75f}}, 2), 1, 0, 1);
  // A copy, so that all three segments carry the same vector even if the stored centroid changes
  // as they join.
  const Vec r3 = run.c.clusters[2].centroid;
  run.seg(r3, 1000, 3500);
  run.seg(r3, 4000, 6500);
  run.pub.calls.clear();
  run.seg(r3, 7000, 9500);
  const auto& calls = run.pub.calls;
  // The alias record is logged without a timeline event; three revisions and the segment record
  // take two calls each, and the identity step one: 10 in all.
  ASSERT_EQ(calls.size(), 1u + 3u * 2u + 2u + 1u);
  EXPECT_EQ(
      calls[0],
      R"(line:[DiarizationAlias] {"action":"fold","from":"R3","label":"R1","similarity":0.75,"streak":3,"to":"R1","version":1,"windows":3})");
  // Revision log lines sit at 1, 3 and 5, with their timeline copies in between. The third
  // revision is for the segment that caused the fold.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(calls[1 + 2 * i].find(R"("cluster_id":"R1")"), std::string::npos);
    EXPECT_NE(calls[1 + 2 * i].find(R"("evidence":"alias_fold_v1")"), std::string::npos);
  }
  EXPECT_NE(calls[7].find(R"("cluster_id":"R1")"), std::string::npos)
      << "the folding join already reports R1";
  EXPECT_TRUE(run.c.alias_events.empty()) << "published once";
}

TEST(Publication, TallyCountsShortUnlabelledProvisionalLabelsAndRules) {
  PublishRun run;
  run.c.create_cluster(axis(0), 1, 0, 1);
  run.seg(axis(0), 1000, 2500);                             // 1500 ms: not short; joins R1
  run.seg(axis(5), 3100, 4599);                             // 1499 ms: short, unlabelled
  run.seg(with_cosines({{axis(0), 0.5f}}, 6), 5000, 8000);  // below JOIN: provisional under R1
  EXPECT_EQ(run.tally.segments, 3u);
  EXPECT_EQ(run.tally.short_lt_1_5s, 1u);
  EXPECT_EQ(run.tally.unlabelled, 1u);
  // Two, although the provisional rule fired once: the unlabelled segment carries the provisional
  // flag as well.
  EXPECT_EQ(run.tally.provisional, 2u);
  EXPECT_EQ(run.tally.labels, (std::map<std::string, std::uint64_t>{{"R1", 2}, {"none", 1}}));
  EXPECT_EQ(run.tally.rules, (std::map<std::string, std::uint64_t>{
                                 {"join", 1}, {"provisional", 1}, {"unlabelled", 1}}));
}

// The buffer holds at most 80,000 samples, five seconds at 16 kHz. A segment adds its audio when
// its label is confident and the cluster has fewer than six prints, and if not all of it fits, its
// end is what gets kept.
TEST(Publication, IdentificationAudioTakesTheLatestSamplesUpToFiveSeconds) {
  const struct {
    const char* name;
    std::size_t held;
    std::size_t prints;
    bool confident;
    std::size_t after;
  } cases[] = {
      {"room for 1,000", 79'000, 0, true, 80'000},
      {"full", 80'000, 0, true, 80'000},
      {"five prints still gather", 0, 5, true, 48'000},
      {"six prints gather no more", 0, 6, true, 0},
      {"provisional labels gather nothing", 0, 0, false, 0},
  };
  for (const auto& k : cases) {
    PublishRun run;
    run.c.create_cluster(axis(0), 1, 0, 1);
    run.c.clusters[0].ident_audio.assign(k.held, 0.0f);
    run.c.clusters[0].ident_prints.assign(k.prints, Vec{1.0f});
    run.audio.resize(48'000);
    // Each sample holds its own index, so a value in the buffer tells where it came from. Floats
    // represent these integers exactly.
    for (std::size_t i = 0; i < run.audio.size(); ++i) run.audio[i] = static_cast<float>(i);
    run.seg(k.confident ? axis(0) : with_cosines({{axis(0), 0.5f}}, 7), 1000, 4000);
    const auto& buffer = run.c.clusters[0].ident_audio;
    EXPECT_EQ(buffer.size(), k.after) << k.name;
    // Checked where samples were added; in other rows the buffer may be empty, and back() needs an
    // element.
    if (k.after > k.held) {
      EXPECT_EQ(buffer.back(), 47'999.0f) << k.name;
    }
    if (k.held == 79'000) {
      // With 79,000 held there is room for 1,000 of the 48,000 new samples, so the first one
      // appended is number 47,000.
      EXPECT_EQ(buffer[79'000], 47'000.0f) << "the last 1,000 samples";
    }
  }
}

// For each segment the calibration hook runs before the dump hook, and both are called for
// unlabelled segments too.
TEST(Publication, HooksSeeTheDiagnosticEventsAndSegmentId) {
  PublishRun run;
  run.c.create_cluster(axis(0), 1, 0, 1);
  std::vector<std::string> seen;
  const worker::SegmentHooks hooks{
      .calibration =
          [&](worker::Publisher&, const speaker_diarization::clustering::SegmentDiag& diag,
              std::vector<speaker_diarization::clustering::ClusterEvent> events,
              const Assignment& a) {
            seen.push_back("calibration seq=" + std::to_string(diag.seq) +
                           " events=" + std::to_string(events.size()) + " rule=" + a.rule);
          },
      .dump =
          [&](worker::Publisher&, std::uint64_t seg_id, const worker::SegmentView& s) {
            seen.push_back("dump " + std::to_string(seg_id) +
                           " members=" + std::to_string(s.members));
          },
  };
  run.seg(axis(3), 1000, 2000, hooks);
  run.seg(axis(3), 2300, 3300, hooks);  // deferred: one cluster event
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "calibration seq=1 events=0 rule=unlabelled", "dump 1 members=2",
                      "calibration seq=2 events=1 rule=unlabelled", "dump 2 members=2"}));
  // The diagnostics are handed over once: nothing stays in the clusterer to be reported again with
  // the next segment.
  EXPECT_FALSE(run.c.segment_diag.has_value());
  EXPECT_TRUE(run.c.cluster_events.empty());
}

TEST(Publication, AnAliasEventWithoutMembersLogsOnlyItsRecord) {
  PublishRun run;
  run.c.create_cluster(axis(0), 1, 0, 1);
  // Queued by hand before the segment, to be published along with it. Without members there is
  // nothing to revise, so the single timeline event counted below belongs to the segment itself.
  run.c.alias_events.push_back(
      AliasEvent{.from = "R1", .to = "R2", .label = "R2", .kind = "refine_split", .version = 4});
  run.seg(axis(0), 1000, 3000);
  EXPECT_EQ(run.lines_with("line:[DiarizationAlias] ").size(), 1u);
  EXPECT_EQ(run.lines_with("line:[Diarization] ").size(), 1u);
  EXPECT_EQ(run.lines_with("timeline:").size(), 1u);
}

}  // namespace
