// The worker: a scripted stream tapped through a session into the worker
// (a stub embedder drawing seeded noisy vectors around three speakers, an
// in-memory publisher, a clusterer stand-in that records what it is given)
// yields the expected segments in order; a session edge discards the open
// segment; the voice numbering, the statistics and link timers on a manual
// clock, skipped windows and the two statistics lines.
#include "speaker_diarization/worker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "auth/support/log_capture.h"
#include "core/clock.h"
#include "core/env.h"
#include "speaker_diarization/pipeline_parts.h"
#include "speaker_diarization/service.h"

namespace diar_worker_test {

namespace sd = speaker_diarization;
namespace worker = speaker_diarization::worker;

// Keeps what the worker publishes as plain strings. nlohmann's default object type sorts its keys,
// so equal records dump to equal text whatever order their fields were written in.
class MemoryPublisher final : public worker::Publisher {
 public:
  void timeline(const nlohmann::json& record) override { records.push_back(record.dump()); }
  void line(std::string text) override { lines.push_back(std::move(text)); }
  std::optional<std::filesystem::path> dump_dir() override { return std::nullopt; }
  std::vector<std::string> records;
  std::vector<std::string> lines;
};

// Publishes each segment as a record of its boundaries; numbering and
// statistics are whatever the test sets.
class RecordingClusterer final : public worker::Clusterer {
 public:
  // Hands the segment's data straight on without any labelling decision, so a record shows only
  // how the pipeline cut the stream. A missing first frame time becomes -1.
  void publish_segment(worker::Publisher& publisher, worker::Tally& tally, worker::EmbeddingDump&,
                       std::optional<std::int64_t> first_frame_ms,
                       const sd::buffer::CompletedSegment& segment) override {
    // Only these two tally entries are filled in here. The others stay 0, which is why the tally
    // line later shows short_lt_1_5s=0 for a segment of 640 ms.
    tally.segments += 1;
    tally.labels["none"] += 1;
    publisher.timeline(nlohmann::json{{"start_ms", segment.start_ms},
                                      {"end_ms", segment.end_ms},
                                      {"members", segment.members},
                                      {"spans", segment.spans},
                                      {"audio", segment.audio.size()},
                                      {"first_frame_ms", first_frame_ms.value_or(-1)}});
  }
  std::uint32_t first_number() const override { return first; }
  std::uint32_t next_number() const override { return next; }
  // Leaves first equal to next, the state that stands for having no cluster yet.
  void set_numbers(std::uint32_t n) override { first = next = n; }
  worker::ClustererStats stats() const override { return stats_value; }

  std::uint32_t first = 1;
  std::uint32_t next = 1;
  worker::ClustererStats stats_value;
};

// Three speakers: the embedder reads who speaks last in a window from its last
// sample (1, 2 or 3) and draws a noisy vector around that speaker's centre.
worker::Embedder stub_embedder(std::uint32_t seed) {
  // A std::function must be copyable, so the generator sits behind a shared_ptr: copies of the
  // embedder continue one sequence instead of each replaying it from the seed.
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng](std::span<const float> samples) -> Result<worker::Embedded> {
    const int who = static_cast<int>(samples.back());
    // Noise of 0.08 in 16 dimensions adds about 16 * 0.0064 = 0.10 to a squared length of 1. Two
    // vectors of one speaker therefore have a cosine near 1 / 1.10 = 0.91, those of different
    // speakers one near 0.
    std::normal_distribution<float> noise(0.0f, 0.08f);
    std::vector<float> v(16);
    for (float& x : v) x = noise(*rng);
    v[static_cast<std::size_t>(who)] += 1.0f;
    return worker::Embedded{std::move(v), 7};
  };
}

// Time of frame 0 in ms. An at_ms of 1002272 in a log line thus means 2272 ms into the stream.
constexpr std::uint64_t stream_t0 = 1'000'000;

// Owns what a test worker borrows: the worker gets pointers to the clock and the environment, and
// the factories capture this. It must outlive its workers and stay at one address, so tests
// declare it first.
struct World {
  World() {
    service = sd::DiarizationService::spawn({
        .worker = [this](sd::WorkerInputs in) { inputs = std::move(in); },
        .audio_now_ms = [] { return std::int64_t{0}; },
        .start_thread = [](std::function<void()> body) -> std::optional<std::string> {
          // Running the body at once on the calling thread means inputs is already filled when the
          // constructor ends, and no second thread touches the test's state.
          body();
          return std::nullopt;
        },
    });
  }
  worker::Parts parts(worker::Embedder embedder) {
    return {
        .make_embedder = [embedder](std::shared_ptr<sd::HandleSlot>) { return embedder; },
        .make_clusterer =
            [this] {
              auto c = std::make_unique<RecordingClusterer>();
              // One entry is added for each clusterer made here, so the list's size counts the
              // pipelines built. The pointers are borrowed: an earlier one may dangle once its
              // pipeline is replaced, so tests read only back().
              clusterers.push_back(c.get());
              return c;
            },
        .make_publisher =
            [this](std::shared_ptr<sd::HandleSlot>) {
              auto p = std::make_unique<MemoryPublisher>();
              publisher = p.get();
              return p;
            },
        .has_pending_links = [this] { return links_pending; },
        .retry_links = [this](const sd::AppHandle&) { ++link_retries; },
    };
  }
  // A receive timeout of 0 lets a pass over an empty queue return without waiting, and the manual
  // clock moves only when a test advances it, so timer checks are exact to the millisecond.
  std::unique_ptr<worker::Worker> make_worker(worker::Embedder embedder,
                                              bool online_clusterer = false) {
    worker::Parts made = parts(std::move(embedder));
    // Swapping the factory leaves clusterers empty, so a test with the online clusterer has to
    // judge by the published records.
    if (online_clusterer) made.make_clusterer = worker::make_online_clusterer;
    return std::make_unique<worker::Worker>(
        inputs, std::move(made),
        worker::Worker::Options{
            .clock = &clock, .env = &env, .receive_timeout = std::chrono::milliseconds(0)});
  }
  // Taps one 512-sample frame of speaker `who` (0: silence) and lets the
  // worker take it.
  void frame(worker::Worker& w, int who) {
    // The sample value carries the speaker number to the stub embedder. At 16 samples per ms a
    // frame lasts 512 / 16 = 32 ms, the step between timestamps.
    const std::vector<float> samples(512, static_cast<float>(who));
    service->tap(samples, who != 0, stream_t0 + next_frame * 32);
    ++next_frame;
    w.pass();
  }
  void frames(worker::Worker& w, int who, int n) {
    for (int i = 0; i < n; ++i) frame(w, who);
  }

  core::clock::ManualClock clock;
  core::env::FakeEnv env;
  sd::WorkerInputs inputs;
  std::unique_ptr<sd::DiarizationService> service;
  std::vector<RecordingClusterer*> clusterers;
  MemoryPublisher* publisher = nullptr;
  bool links_pending = false;
  int link_retries = 0;
  // Position of the next frame, silent ones included. A test may move it ahead: at 100 the next
  // frame is stamped 3200 ms after stream_t0.
  std::uint64_t next_frame = 0;
};

// The expected text of one record, with times given in ms after stream_t0 and audio in samples.
// The double braces around the span make an array holding one [start, end] pair, the shape that
// segment.spans takes in the record.
std::string segment_record(std::int64_t start, std::int64_t end, int members, std::size_t audio,
                           std::int64_t first_frame = 0) {
  const auto t0 = static_cast<std::int64_t>(stream_t0);
  return nlohmann::json{{"start_ms", t0 + start}, {"end_ms", t0 + end},
                        {"members", members},     {"spans", {{t0 + start, t0 + end}}},
                        {"audio", audio},         {"first_frame_ms", t0 + first_frame}}
      .dump();
}

// A full window holds 16000 samples, 1000 ms, and the next follows 13 frames, 416 ms, later while
// speech lasts. The first is due at frame 31, which ends at 32 * 32 = 1024 ms, so the first
// segment begins at 24 ms.
TEST(diarization_worker, a_scripted_stream_gives_its_segments_in_order) {
  World world;
  auto session = sd::DiarizationSession::start(*world.service, sd::AppHandle{});
  auto w = world.make_worker(stub_embedder(42));
  const std::size_t mark = log_test::mark();
  // A for 62 frames, B for 50, a pause, C for 40, a pause, A for 20, a pause.
  world.frames(*w, 1, 62);
  world.frames(*w, 2, 50);
  world.frames(*w, 0, 12);
  world.frames(*w, 3, 40);
  world.frames(*w, 0, 12);
  world.frames(*w, 1, 20);
  world.frames(*w, 0, 12);
  ASSERT_NE(world.publisher, nullptr);
  // The first two segments overlap. B's first window ends at 71 * 32 = 2272 ms and reaches back to
  // 1272, into A's speech, while A's segment runs to the end of its own last window, 58 * 32 =
  // 1856 ms. After a pause nothing reaches back: C's segment starts at 3992, behind its first
  // frame at 3968.
  EXPECT_EQ(world.publisher->records,
            (std::vector<std::string>{
                // Windows at frames 31, 44, 57; B's first window (frame 70) closes it.
                segment_record(24, 1'856, 3, (1'856 - 24) * 16),
                // Windows at frames 70, 83, 96, 109; flushed at the end of speech.
                segment_record(1'272, 3'520, 4, 16'000 + 3 * 416 * 16),
                // One window when C's buffer fills; no end window (too little new speech).
                segment_record(3'992, 4'992, 1, 16'000),
                // 20 frames: only the end-of-speech window.
                segment_record(5'632, 6'272, 1, 10'240),
            }));
  // Only the change from A to B logs a boundary; the three segments that end in silence log none.
  const auto boundaries = log_test::messages_since(mark, "[Diarization] segment_boundary");
  ASSERT_EQ(boundaries.size(), 1u);
  EXPECT_TRUE(boundaries[0].starts_with(
      "[Diarization] segment_boundary at_ms=1002272 reason=speaker_change sim="))
      << boundaries[0];
  // 2248 is 2272 - 24, the end of B's first window less the start of A's segment, and so more than
  // the 1832 ms published for A.
  EXPECT_TRUE(boundaries[0].ends_with(" duration_ms=2248")) << boundaries[0];
  const worker::Pipeline& p = w->pipeline();
  // The script adds up to 172 speech frames and 3 * 12 silent ones, 208 in all. The 9 windows are
  // the segments' members, 3 + 4 + 1 + 1.
  EXPECT_EQ(p.frames(), 208u);
  EXPECT_EQ(p.speech_frames(), 172u);
  EXPECT_EQ(p.windows(), 9u);
  EXPECT_EQ(p.segments(), 4u);
  EXPECT_EQ(p.skipped(), 0u);
}

// The default clusterer behind the worker: three speakers taking turns end up
// under three labels, each speaker's later turns under its own one.
TEST(diarization_worker, the_online_clusterer_names_three_speakers_apart) {
  World world;
  auto session = sd::DiarizationSession::start(*world.service, sd::AppHandle{});
  auto w = world.make_worker(stub_embedder(7), /*online_clusterer=*/true);
  std::vector<int> speakers;  // who spoke each published segment, in order
  // Each turn ends in 12 silent frames, enough to flush the open segment. No segment spans two
  // turns, so its start time alone tells who spoke.
  for (int round = 0; round < 6; ++round) {
    for (int who = 1; who <= 3; ++who) {
      world.frames(*w, who, 90);
      world.frames(*w, 0, 12);
    }
  }
  ASSERT_NE(world.publisher, nullptr);
  std::map<int, std::set<std::string>> late_labels;  // speaker -> labels of its last rounds
  std::set<std::string> labels;
  for (const std::string& text : world.publisher->records) {
    const nlohmann::json record = nlohmann::json::parse(text);
    if (!record.contains("seg_id")) continue;  // a revision record
    const std::string label = record.at("cluster_id").get<std::string>();
    // Speaker turns are 90 + 12 frames of 32 ms each, three per round.
    const auto turn =
        (record.at("start_ms").get<std::int64_t>() - static_cast<std::int64_t>(stream_t0)) /
        (102 * 32);
    // Turn 10, for example, gives 10 % 3 + 1 = 2, the second speaker of round four.
    const int who = static_cast<int>(turn % 3) + 1;
    // Turns from 9 on are rounds four to six, which leaves the clusterer three rounds to settle.
    // The set of all labels below has no such limit.
    if (turn >= 9 && !label.empty()) late_labels[who].insert(label);
    if (!label.empty()) labels.insert(label);
  }
  EXPECT_EQ(labels, (std::set<std::string>{"R1", "R2", "R3"}));
  // Three entries mean each speaker was labelled in the late rounds. One label apiece and three
  // distinct ones together rule out both a split speaker and two speakers sharing a label.
  ASSERT_EQ(late_labels.size(), 3u);
  std::set<std::string> distinct;
  for (const auto& [who, seen] : late_labels) {
    EXPECT_EQ(seen.size(), 1u) << "speaker " << who;
    distinct.insert(seen.begin(), seen.end());
  }
  EXPECT_EQ(distinct.size(), 3u);
}

TEST(diarization_worker, a_session_edge_discards_the_open_segment_unpublished) {
  World world;
  // The optional lets the test choose the moment the session ends, by reset().
  auto first = std::make_optional(sd::DiarizationSession::start(*world.service, sd::AppHandle{}));
  auto w = world.make_worker(stub_embedder(7));
  world.frames(*w, 1, 62);  // two windows: an open segment, nothing closed
  ASSERT_TRUE(world.publisher->records.empty());
  // The end of one session and the start of the next both fall between two passes, so the worker
  // meets them together and builds one new pipeline, not two.
  const std::size_t pipelines = world.clusterers.size();
  const std::size_t mark = log_test::mark();
  first.reset();
  auto second = sd::DiarizationSession::start(*world.service, sd::AppHandle{});
  // Jumping to frame 100 puts the new session's first frame at 3200 ms. A first_frame_ms of 3200
  // in the record then shows that nothing was carried over from the old pipeline.
  world.next_frame = 100;
  world.frames(*w, 2, 20);
  world.frames(*w, 0, 12);
  // Only the second session's segment; its pipeline is a new one.
  EXPECT_EQ(world.publisher->records,
            std::vector<std::string>{segment_record(3'200, 3'840, 1, 10'240, 3'200)});
  EXPECT_EQ(world.clusterers.size(), pipelines + 1);
  EXPECT_EQ(log_test::messages_since(mark, "[Diarization] worker_reset"),
            std::vector<std::string>{"[Diarization] worker_reset epoch=" +
                                     std::to_string(world.service->epoch())});
}

TEST(diarization_worker, frames_still_queued_at_a_session_edge_go_to_the_new_pipeline) {
  World world;
  auto w = world.make_worker(stub_embedder(9));
  // Builds a pipeline before any session exists, so the one extra clusterer counted below comes
  // from the session edges alone.
  w->step(nullptr);
  const std::size_t pipelines = world.clusterers.size();
  auto session = std::make_optional(sd::DiarizationSession::start(*world.service, sd::AppHandle{}));
  // Queued but not yet taken when the session ends.
  for (int i = 0; i < 32; ++i) {
    const std::vector<float> samples(512, 1.0f);
    // 20 speech frames and 12 silent ones pile up with no pass in between, so the worker first
    // meets them when the session is already over.
    world.service->tap(samples, i < 20, stream_t0 + static_cast<std::uint64_t>(i) * 32);
  }
  session.reset();
  // One pass for each queued frame. The rebuild comes before the first frame is used: the record
  // starts at 0 and holds all 20 * 512 = 10240 samples.
  for (int i = 0; i < 32; ++i) w->pass();
  EXPECT_EQ(world.clusterers.size(), pipelines + 1);
  EXPECT_EQ(world.publisher->records, std::vector<std::string>{segment_record(0, 640, 1, 10'240)});
}

TEST(diarization_worker, a_reset_after_published_segments_logs_the_tally_line) {
  World world;
  auto first = std::make_optional(sd::DiarizationSession::start(*world.service, sd::AppHandle{}));
  auto w = world.make_worker(stub_embedder(3));
  world.frames(*w, 1, 20);
  world.frames(*w, 0, 12);
  ASSERT_EQ(world.publisher->records.size(), 1u);
  first.reset();
  // A step without a frame is enough for the worker to notice the ended session and write the
  // tally.
  w->step(nullptr);
  EXPECT_EQ(world.publisher->lines,
            std::vector<std::string>{"[DiarizationStats] segments=1 short_lt_1_5s=0 "
                                     "unlabelled=0 provisional=0 clusters=0 "
                                     "labels={\"none\": 1} rules={}"});
}

TEST(diarization_worker, voice_numbering_follows_the_service_and_never_lowers_it) {
  struct Case {
    std::string name;
    std::uint32_t service_next;
    std::uint32_t clusterer_first;
    std::uint32_t clusterer_next;  // equal to first: no cluster yet
    std::uint32_t want_clusterer_first;
    std::uint32_t want_service_next;
  };
  // With first equal to next the clusterer takes the service's number, but at least 1. Otherwise
  // the service ends at the larger of its own number and the clusterer's next: max(2, 4) = 4 and
  // max(7, 4) = 7.
  const Case cases[] = {
      {"no cluster yet: start at the service's number", 5, 1, 1, 5, 5},
      {"no cluster yet and the service at 0: start at 1", 0, 1, 1, 1, 0},
      {"clusters made: the service rises to the next number", 2, 1, 4, 1, 4},
      {"clusters made: a higher service number stays", 7, 1, 4, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    auto w = world.make_worker(stub_embedder(1));
    w->step(nullptr);  // the first pass builds the pipeline
    RecordingClusterer& clusterer = *world.clusterers.back();
    // These can be set only after the first step, which made this clusterer; the second step then
    // reconciles them with the service.
    clusterer.first = c.clusterer_first;
    clusterer.next = c.clusterer_next;
    world.service->next_voice_number() = c.service_next;
    w->step(nullptr);
    EXPECT_EQ(clusterer.first, c.want_clusterer_first);
    EXPECT_EQ(world.service->next_voice_number().load(), c.want_service_next);
  }
}

TEST(diarization_worker, statistics_every_30_s_and_link_retries_every_2_s_on_the_clock) {
  World world;
  auto session = sd::DiarizationSession::start(*world.service, sd::AppHandle{});
  auto w = world.make_worker(stub_embedder(1));
  world.links_pending = true;
  const auto stats_lines = [&] {
    int n = 0;
    // Each match adds 1. The prefix does not match the tally line, which starts with
    // [DiarizationStats].
    for (const std::string& l : world.publisher->lines) n += l.starts_with("[Diarization] stats");
    return n;
  };
  // The link timer is due at exactly 2000 ms, not at 1999, and starts again with the retry, so a
  // further step with the clock unmoved retries nothing.
  world.clock.advance(std::chrono::milliseconds(1'999));
  w->step(nullptr);
  EXPECT_EQ(world.link_retries, 0);
  world.clock.advance(std::chrono::milliseconds(1));
  w->step(nullptr);
  EXPECT_EQ(world.link_retries, 1);
  w->step(nullptr);
  EXPECT_EQ(world.link_retries, 1);
  // With nothing pending, the next 5 s bring no retry. The statistics timer runs on regardless: 2
  // + 5 + 22.999 = 29.999 s.
  world.links_pending = false;
  world.clock.advance(std::chrono::seconds(5));
  w->step(nullptr);
  EXPECT_EQ(world.link_retries, 1);
  EXPECT_EQ(stats_lines(), 0);
  world.clock.advance(std::chrono::milliseconds(22'999));  // 29.999 s since the start
  w->step(nullptr);
  EXPECT_EQ(stats_lines(), 0);
  world.clock.advance(std::chrono::milliseconds(1));
  w->step(nullptr);
  EXPECT_EQ(stats_lines(), 1);
  w->step(nullptr);
  EXPECT_EQ(stats_lines(), 1);
}

TEST(diarization_worker, links_wait_while_no_session_holds_a_handle) {
  World world;
  auto w = world.make_worker(stub_embedder(1));
  world.links_pending = true;
  // 3 s is past the retry interval, so only the absence of a session's handle holds the retry
  // back.
  world.clock.advance(std::chrono::seconds(3));
  w->step(nullptr);
  EXPECT_EQ(world.link_retries, 0);
  auto session = sd::DiarizationSession::start(*world.service, sd::AppHandle{});
  w->step(nullptr);  // the timer was reset by the skipped retry
  EXPECT_EQ(world.link_retries, 0);
  world.clock.advance(std::chrono::seconds(2));
  w->step(nullptr);
  EXPECT_EQ(world.link_retries, 1);
}

TEST(diarization_worker, with_no_model_every_window_is_skipped_and_counted) {
  World world;
  auto session = sd::DiarizationSession::start(*world.service, sd::AppHandle{});
  auto w = world.make_worker([](std::span<const float>) -> Result<worker::Embedded> {
    return error("Diarization model not found");
  });
  // Windows fall due at frames 31, 44 and 57. The two speech frames left after the last one are
  // too few for an end-of-speech window.
  world.frames(*w, 1, 60);
  world.frames(*w, 0, 12);
  const worker::Pipeline& p = w->pipeline();
  // A failed embedding still counts as a window but adds nothing to a segment, so windows equals
  // skipped and the flush at the end of speech has nothing to publish.
  EXPECT_EQ(p.windows(), 3u);
  EXPECT_EQ(p.skipped(), 3u);
  EXPECT_EQ(p.segments(), 0u);
  EXPECT_TRUE(world.publisher->records.empty());
  EXPECT_EQ(
      world.publisher->lines,
      std::vector<std::string>(3, "[Diarization] window_skipped err=Diarization model not found"));
  EXPECT_EQ(p.stats_line(),
            "[Diarization] stats frames=72 speech_frames=60 windows=3 segments=0 skipped=3 "
            "clusters=0 candidate_members=[] cannot_link_pairs=0 centroid_admitted=0 "
            "centroid_rejected_short=0 centroid_rejected_overlap=0 candidate_rejected_overlap=0 "
            "avg_embed_ms=0.0 identities=[] aliases=[] clusters_detail=[]");
}

TEST(diarization_worker, the_statistics_line_shows_the_clusterer) {
  RecordingClusterer* clusterer = nullptr;
  auto owned = std::make_unique<RecordingClusterer>();
  clusterer = owned.get();
  // One live cluster and one merged into it exercise both states of the optional fields; the
  // quotes in the identity's name check the escaping.
  clusterer->stats_value = {
      .candidate_members = {2, 1},
      .cannot_link_pairs = 1,
      .centroid_admitted = 4,
      .centroid_rejected_short = 2,
      .centroid_rejected_overlap = 1,
      .candidate_rejected_overlap = 3,
      .clusters =
          {
              {.id = "R1",
               .count = 5,
               .total_ms = 7'400,
               .last_end_ms = 1'009'000,
               .bank = 3,
               .dispersion = 0.12345f,
               .identity = std::pair<std::string, float>{"Ann \"A\"", 0.9126f}},
              {.id = "R2",
               .count = 1,
               .total_ms = 900,
               .last_end_ms = 1'002'000,
               .bank = 1,
               .dispersion = std::nullopt,
               .merged_into = std::pair<std::string, std::uint32_t>{"R1", 2}},
          },
  };
  core::env::FakeEnv env;
  worker::Pipeline p(std::move(owned), env);
  // R2 is merged into R1 and so not part of clusters=1, yet it keeps its entry in clusters_detail.
  // Values are rounded to three places, 0.9126 to 0.913 and 0.12345 to 0.123, and a missing
  // dispersion prints as a dash.
  EXPECT_EQ(p.stats_line(),
            "[Diarization] stats frames=0 speech_frames=0 windows=0 segments=0 skipped=0 "
            "clusters=1 candidate_members=[2, 1] cannot_link_pairs=1 centroid_admitted=4 "
            "centroid_rejected_short=2 centroid_rejected_overlap=1 candidate_rejected_overlap=3 "
            "avg_embed_ms=0.0 identities=[\"R1=Ann \\\"A\\\"(0.913)\"] aliases=[\"R2->R1@v2\"] "
            "clusters_detail=[\"R1:emb=5,speech_ms=7400,last_ms=1009000,bank=3,disp=0.123\", "
            "\"R2:emb=1,speech_ms=900,last_ms=1002000,bank=1,disp=-\"]");
  // The merged cluster is left out of the count here too. Segments and labels are empty because
  // nothing has been published, whatever the clusterer's own statistics say.
  EXPECT_EQ(p.tally_line(),
            "[DiarizationStats] segments=0 short_lt_1_5s=0 unlabelled=0 provisional=0 clusters=1 "
            "labels={} rules={}");
}

TEST(diarization_worker, the_average_embedding_time_counts_every_window) {
  World world;
  auto session = sd::DiarizationSession::start(*world.service, sd::AppHandle{});
  int calls = 0;
  auto w = world.make_worker([&calls](std::span<const float>) -> Result<worker::Embedded> {
    // 10 ms, then a failure: 10 ms over two windows.
    if (calls++ == 0) return worker::Embedded{{1.0f, 0.0f}, 10};
    return error("inference failed");
  });
  // 45 frames give exactly two windows, at frames 31 and 44.
  world.frames(*w, 1, 45);
  // The failed window counts in the divisor: 10 / 2 = 5.0, where dividing by successes alone would
  // print 10.0. The spaces on both sides make the match cover the whole value.
  EXPECT_NE(w->pipeline().stats_line().find(" avg_embed_ms=5.0 "), std::string::npos);
}

TEST(diarization_worker, the_thread_body_leaves_when_the_queue_is_disconnected) {
  World world;
  // This has to come first: run works on the calling thread, and the disconnected queue is what
  // makes it return.
  world.service->disconnect();
  const std::size_t mark = log_test::mark();
  worker::run(world.inputs, world.parts(stub_embedder(1)));
  // The prefix would match a worker_reset line as well, so the exact list also shows that no reset
  // was logged between start and exit.
  EXPECT_EQ(log_test::messages_since(mark, "[Diarization] worker_"),
            (std::vector<std::string>{"[Diarization] worker_started thread=speaker-diarization",
                                      "[Diarization] worker_exit"}));
}

}  // namespace diar_worker_test
