/*
 * Feeds a seeded, made-up conversation of three voices through publish_segment into one online
 * clusterer and checks the speaker labels that come out. A publisher held in memory collects the
 * log lines and JSON records in the order they are sent. The test then replays the records,
 * letting revisions overwrite earlier labels, and compares the result with the voice that produced
 * each segment.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "speaker_diarization/publication.h"

namespace {

using speaker_diarization::clustering::OnlineClusterer;
using speaker_diarization::clustering::Span;
namespace worker = speaker_diarization::worker;

class StreamPublisher final : public worker::Publisher {
 public:
  void timeline(const nlohmann::json& record) override {
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ("[Diarization] " + record.dump(), lines.back()) << "each record is logged first";
    records.push_back(std::move(record));
  }
  void line(std::string text) override { lines.push_back(std::move(text)); }
  void after_segment(OnlineClusterer&) override {}
  std::optional<std::filesystem::path> dump_dir() override { return std::nullopt; }

  std::vector<nlohmann::json> records;
  std::vector<std::string> lines;
};

// Three voices taking turns of 2–4 segments (1–3 s, pauses of 0.7–1 s); each
// segment a seeded noisy 192-wide vector around its voice's centre.
TEST(DiarizationStream, ThreeVoicesBecomeThreeStableLabels) {
  // Every draw below shares this generator, so adding or reordering one changes all the later
  // vectors and lengths.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<std::vector<float>> centres(3, std::vector<float>(192));
  for (auto& c : centres) {
    for (float& x : c) x = noise(rng);
  }
  std::uniform_int_distribution<int> length(1000, 3000), pause(700, 1000), turn(2, 4);
  // Neighbouring entries always differ, so each new turn is a real change of voice.
  const int order[] = {0, 1, 0, 2, 1, 2, 0, 1, 2, 0, 2, 1, 0, 1, 2, 0};

  OnlineClusterer clusterer;
  worker::Tally tally;
  StreamPublisher pub;
  std::map<std::uint64_t, int> voice_of_seq;
  std::int64_t t = 1'767'225'600'000;
  std::uint64_t seq = 0;
  for (const int voice : order) {
    for (int i = turn(rng); i > 0; --i) {
      std::vector<float> v(192);
      for (std::size_t d = 0; d < v.size(); ++d)
        v[d] = centres[static_cast<std::size_t>(voice)][d] + 0.6f * noise(rng);
      const std::int64_t end = t + length(rng);
      const std::vector<Span> spans{{t, end}};
      // 16 samples per millisecond: a segment of 1000 ms gets 16000 samples.
      const std::vector<float> audio(static_cast<std::size_t>(end - t) * 16, 0.1f);
      worker::publish_segment(pub, clusterer, tally,
                              {.embedding = v,
                               .spans = spans,
                               .audio = audio,
                               .start_ms = t,
                               .end_ms = end,
                               .members = 1});
      // Counts from 1 to match the `seg_id` of the records; the lookup with at() below throws if
      // the two numberings part.
      voice_of_seq[++seq] = voice;
      t = end + pause(rng);
    }
  }

  EXPECT_EQ(clusterer.active_clusters(), 3u);
  // The final label of every span: segment records, overwritten by later revisions.
  std::map<std::int64_t, std::string> label_at;
  std::map<std::int64_t, int> voice_at;
  for (const auto& r : pub.records) {
    const std::string id = r["cluster_id"];
    if (r.contains("seg_id")) {
      voice_at[r["start_ms"]] = voice_of_seq.at(r["seg_id"]);
      // A segment without an id or of another kind stays unlabelled unless a later revision names
      // it.
      if (!id.empty() && r["kind"] == "speaker") label_at[r["start_ms"]] = id;
    } else {
      EXPECT_TRUE(r["revision"].get<bool>());
      label_at[r["start_ms"]] = id;
    }
  }
  std::map<int, std::set<std::string>> ids_of_voice;
  for (const auto& [start, id] : label_at) ids_of_voice[voice_at.at(start)].insert(id);
  std::set<std::string> all;
  for (const auto& [voice, ids] : ids_of_voice) {
    // Catches one voice split over several labels; the check on `all` catches voices merged into
    // one, which would leave fewer than three.
    EXPECT_EQ(ids.size(), 1u) << "voice " << voice;
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all, (std::set<std::string>{"R1", "R2", "R3"}));
  // Multiplying avoids integer division: of 40 segments, at least 36 need a label.
  EXPECT_GE(label_at.size() * 10, voice_at.size() * 9) << "nine in ten segments end up labelled";
  EXPECT_EQ(tally.segments, seq);
  EXPECT_EQ(tally.rules["candidate_confirmed"], 3u);
}

}  // namespace
