// Speech windows and segments: when the segmenter cuts windows (512-sample
// frames: the first after 32 speech frames, then every 13, a last one at the
// end of speech only with enough new speech), the spans it reports, span
// merging, and when the tracker joins or closes a segment.
#include "speaker_diarization/buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace diar_buffer_test {

namespace buffer = speaker_diarization::buffer;
using buffer::Span;

constexpr std::int64_t seg_t0 = 1'000'000;
constexpr std::int64_t frame_ms = 32;

// Feeds `speech` flags as 512-sample frames 32 ms apart (sample value = frame
// index, so window contents can be checked); answers the index of every frame
// that produced a window, and of the frame that ended speech.
struct SegmenterRun {
  std::vector<int> window_frames;
  std::vector<buffer::EmbedWindow> windows;
  std::vector<int> ended_frames;
};

SegmenterRun run_segmenter(const std::vector<bool>& speech, std::size_t frame_samples = 512) {
  buffer::SpeechSegmenter seg;
  SegmenterRun run;
  for (std::size_t i = 0; i < speech.size(); ++i) {
    const std::vector<float> samples(frame_samples, static_cast<float>(i));
    auto out = seg.push(samples, speech[i], seg_t0 + static_cast<std::int64_t>(i) * frame_ms);
    if (out.window) {
      run.window_frames.push_back(static_cast<int>(i));
      run.windows.push_back(std::move(*out.window));
    }
    if (out.speech_ended) run.ended_frames.push_back(static_cast<int>(i));
  }
  return run;
}

std::vector<bool> flags(std::initializer_list<std::pair<bool, int>> runs) {
  std::vector<bool> out;
  for (const auto& [value, n] : runs) out.insert(out.end(), static_cast<std::size_t>(n), value);
  return out;
}

TEST(speech_segmenter, window_timing_with_512_sample_frames) {
  struct Case {
    std::string name;
    std::vector<bool> speech;
    std::vector<int> windows;
    std::vector<int> ended;
  };
  const Case cases[] = {
      {"first after 32 speech frames, then every 13", flags({{true, 60}}), {31, 44, 57}, {}},
      {"31 speech frames: no window yet", flags({{true, 31}}), {}, {}},
      {"a short run with enough speech ends in a window at the 12th silent frame",
       flags({{true, 20}, {false, 12}}),
       {31},
       {31}},
      {"a run below 8,000 samples ends without a window",
       flags({{true, 15}, {false, 12}}),
       {},
       {26}},
      {"the end window needs 6,400 new samples since the last window",
       flags({{true, 40}, {false, 12}}),
       {31},
       {51}},
      {"16 speech frames (8,192 samples) end in a window",
       flags({{true, 16}, {false, 12}}),
       {27},
       {27}},
      {"11 silent frames then speech keep the run open",
       flags({{true, 20}, {false, 11}, {true, 12}}),
       {42},
       {}},
      {"non-speech outside a run changes nothing", flags({{false, 30}}), {}, {}},
      {"a second run starts its own buffer",
       flags({{true, 32}, {false, 12}, {true, 32}}),
       {31, 75},
       {43}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SegmenterRun run = run_segmenter(c.speech);
    EXPECT_EQ(run.window_frames, c.windows);
    EXPECT_EQ(run.ended_frames, c.ended);
  }
}

TEST(speech_segmenter, a_run_of_exactly_16000_samples_cuts_on_the_filling_frame) {
  // 1,000-sample frames: the 16th fills the buffer exactly.
  const SegmenterRun run = run_segmenter(flags({{true, 16}}), 1'000);
  EXPECT_EQ(run.window_frames, std::vector<int>{15});
  ASSERT_EQ(run.windows.size(), 1u);
  EXPECT_EQ(run.windows[0].samples.size(), 16'000u);
}

TEST(speech_segmenter, the_window_holds_the_last_second_and_its_trimmed_spans) {
  const SegmenterRun run = run_segmenter(flags({{true, 45}}));
  ASSERT_EQ(run.windows.size(), 2u);
  const buffer::EmbedWindow& first = run.windows[0];
  // 32 frames hold 16,384 samples: 384 (24 ms) of frame 0 fall out.
  EXPECT_EQ(first.start_ms, seg_t0 + 24);
  EXPECT_EQ(first.end_ms, seg_t0 + 32 * frame_ms);
  EXPECT_EQ(first.spans, (std::vector<Span>{{seg_t0 + 24, seg_t0 + 1024}}));
  ASSERT_EQ(first.samples.size(), 16'000u);
  EXPECT_EQ(first.samples[127], 0.0f);
  EXPECT_EQ(first.samples[128], 1.0f);
  EXPECT_EQ(first.samples.back(), 31.0f);
  const buffer::EmbedWindow& second = run.windows[1];
  EXPECT_EQ(second.end_ms, seg_t0 + 45 * frame_ms);
  EXPECT_EQ(second.start_ms, seg_t0 + 45 * frame_ms - 1000);
  EXPECT_EQ(second.samples.back(), 44.0f);
}

TEST(speech_segmenter, frames_with_gaps_give_separate_spans_and_an_end_window_keeps_them) {
  buffer::SpeechSegmenter seg;
  const std::vector<float> samples(4'000, 0.5f);  // 250 ms each
  EXPECT_FALSE(seg.push(samples, true, 0).window);
  EXPECT_FALSE(seg.push(samples, true, 250).window);
  EXPECT_FALSE(seg.push(samples, true, 900).window);  // a gap before it
  const std::vector<float> quiet(4'000, 0.0f);
  buffer::SegmenterOutput out;
  for (int i = 0; i < 12; ++i) out = seg.push(quiet, false, 2'000 + i * 250);
  EXPECT_TRUE(out.speech_ended);
  ASSERT_TRUE(out.window);
  EXPECT_EQ(out.window->spans, (std::vector<Span>{{0, 500}, {900, 1150}}));
  EXPECT_EQ(out.window->start_ms, 0);
  EXPECT_EQ(out.window->end_ms, 1150);
  EXPECT_EQ(out.window->samples.size(), 12'000u);
}

TEST(merge_spans, table) {
  struct Case {
    std::string name;
    std::vector<Span> spans;
    std::vector<Span> more;
    std::vector<Span> want;
  };
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"touching spans merge", {{0, 10}}, {{10, 20}}, {{0, 20}}},
      {"a gap stays", {{0, 10}}, {{11, 20}}, {{0, 10}, {11, 20}}},
      {"unsorted input is sorted", {{30, 40}}, {{0, 5}, {3, 8}}, {{0, 8}, {30, 40}}},
      {"contained spans vanish", {{0, 100}}, {{10, 20}, {50, 60}}, {{0, 100}}},
      {"negative times compare signed", {{-50, -10}}, {{-10, 5}}, {{-50, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Span> spans = c.spans;
    buffer::merge_spans(spans, c.more);
    EXPECT_EQ(spans, c.want);
  }
}

TEST(cosine, table) {
  struct Case {
    std::string name;
    std::vector<float> a;
    std::vector<float> b;
    float want;
  };
  const Case cases[] = {
      {"same direction", {1, 2, 2}, {2, 4, 4}, 1.0f},
      {"orthogonal", {1, 0}, {0, 1}, 0.0f},
      {"opposite", {1, 0}, {-3, 0}, -1.0f},
      {"lengths differ", {1, 0}, {1, 0, 0}, 0.0f},
      {"empty", {}, {}, 0.0f},
      {"a zero vector", {0, 0}, {1, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(buffer::cosine(c.a, c.b), c.want, 1e-6f);
  }
}

// A unit vector whose cosine to (1, 0, 0, 0) is `cosine`.
std::vector<float> at_cos(double cosine) {
  return {static_cast<float>(cosine), static_cast<float>(std::sqrt(1.0 - cosine * cosine)), 0.0f,
          0.0f};
}
const std::vector<float> unit_x{1.0f, 0.0f, 0.0f, 0.0f};

std::vector<float> window_audio(std::size_t n, float value) { return std::vector<float>(n, value); }

TEST(segment_tracker, the_first_window_opens_and_a_close_one_joins) {
  buffer::SegmentTracker tracker;
  const std::vector<float> a{1.0f, 0.0f};
  EXPECT_FALSE(tracker.push(a, window_audio(16'000, 1), 0, 1'000, std::vector<Span>{{0, 1'000}}));
  EXPECT_EQ(tracker.members(), 1u);
  EXPECT_FALSE(tracker.push(std::vector<float>{0.9f, 0.43588989f}, window_audio(16'000, 2), 416,
                            1'416, std::vector<Span>{{416, 1'416}}));
  auto closed = tracker.take();
  ASSERT_TRUE(closed);
  EXPECT_EQ(tracker.members(), 0u);
  EXPECT_EQ(closed->members, 2u);
  EXPECT_EQ(closed->start_ms, 0);
  EXPECT_EQ(closed->end_ms, 1'416);
  EXPECT_EQ(closed->spans, (std::vector<Span>{{0, 1'416}}));
  // Running mean of (1, 0) and (0.9, 0.436).
  ASSERT_EQ(closed->embedding.size(), 2u);
  EXPECT_NEAR(closed->embedding[0], 0.95f, 1e-6f);
  // The first window whole, then only the 416 ms the second adds: no overlap.
  ASSERT_EQ(closed->audio.size(), 16'000u + 416u * 16u);
  EXPECT_EQ(closed->audio[15'999], 1.0f);
  EXPECT_EQ(closed->audio[16'000], 2.0f);
  EXPECT_FALSE(tracker.take());
}

TEST(segment_tracker, boundaries_table) {
  struct Case {
    std::string name;
    std::vector<float> second;
    std::int64_t second_end;
    bool closes;
  };
  // The first window spans [0, 1000); a second window ending at `second_end`.
  const Case cases[] = {
      // (1, 1, 1, 1) has norm 2 exactly: its cosine to the x axis is exactly 0.5.
      {"similarity exactly 0.5 joins", {1.0f, 1.0f, 1.0f, 1.0f}, 2'999, false},
      {"just below 0.5 closes", at_cos(0.499), 1'400, true},
      {"a segment exactly 3,000 ms long closes", unit_x, 3'000, true},
      {"2,999 ms joins", unit_x, 2'999, false},
      {"another embedding length closes", {1.0f, 0.0f, 0.0f}, 1'400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    buffer::SegmentTracker tracker;
    tracker.push(unit_x, window_audio(16'000, 1), 0, 1'000, std::vector<Span>{{0, 1'000}});
    auto closed =
        tracker.push(c.second, window_audio(16'000, 2), c.second_end - 1'000, c.second_end,
                     std::vector<Span>{{c.second_end - 1'000, c.second_end}});
    EXPECT_EQ(closed.has_value(), c.closes);
    if (closed) {
      EXPECT_EQ(closed->members, 1u);
      EXPECT_EQ(closed->end_ms, 1'000);
      // The closing window opened the next segment by itself.
      EXPECT_EQ(tracker.members(), 1u);
      auto next = tracker.take();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->start_ms, c.second_end - 1'000);
      EXPECT_EQ(next->embedding, c.second);
      EXPECT_EQ(next->audio.size(), 16'000u);
    } else {
      EXPECT_EQ(tracker.members(), 2u);
    }
  }
}

TEST(segment_tracker, an_end_window_shorter_than_a_second_adds_only_its_new_samples) {
  buffer::SegmentTracker tracker;
  const std::vector<float> a{1.0f, 0.0f};
  tracker.push(a, window_audio(16'000, 1), 0, 1'000, std::vector<Span>{{0, 1'000}});
  // An end window reaching 100 ms further, with 9,600 samples.
  tracker.push(a, window_audio(9'600, 2), 500, 1'100, std::vector<Span>{{500, 1'100}});
  // A window that ends before the audio already held adds nothing.
  tracker.push(a, window_audio(16'000, 3), 0, 1'050, std::vector<Span>{{0, 1'050}});
  auto closed = tracker.take();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->audio.size(), 16'000u + 1'600u);
  EXPECT_EQ(closed->members, 3u);
  EXPECT_EQ(closed->end_ms, 1'050);
}

}  // namespace diar_buffer_test
