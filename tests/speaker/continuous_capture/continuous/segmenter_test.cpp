/*
 * Drives the segmenter window by window with scripted speech probabilities and a manual clock.
 * Pushed samples collect into batches worth 512 samples at 16 kHz, each batch gets one
 * probability, and two separate states follow from it: the speech flag with its hysteresis, and
 * the open segment. A segment that closes is sent as a WAV in a JSON string, provided that enough
 * time has passed and someone would receive it. SegmenterRig records both the events sent and the
 * questions about listeners.
 */
#include "speaker/continuous_capture/continuous/segmenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace speaker::continuous_capture::continuous {
namespace {

using namespace std::chrono_literals;

// Answers each window with the next scripted probability (then 0).
class ScriptedDetector final : public WindowDetector {
 public:
  explicit ScriptedDetector(std::vector<float> script) : script_(std::move(script)) {}
  Result<float> detect_speech_prob(std::span<const float>) override {
    if (next_ >= script_.size()) return 0.0f;
    const float p = script_[next_++];
    // A negative entry scripts a failed inference, which lets a test mix failures with ordinary
    // scores.
    if (p < 0) return error("inference failed");
    return p;
  }

 private:
  std::vector<float> script_;
  std::size_t next_ = 0;
};

// The two vectors run in parallel: payloads[i] belongs to events[i].
struct Emitted {
  std::vector<std::string> events;
  std::vector<std::string> payloads;
};

// The callbacks capture this and the segmenter works with the rig's clock, so segmenter is
// declared last: members are built in order of declaration, and the others must exist before it
// and outlive it. For the same reason a rig must stay where it was built.
struct SegmenterRig {
  SegmenterRig(std::vector<float> script, std::uint32_t sample_rate = 48000)
      : rate(sample_rate),
        segmenter(
            std::make_unique<ScriptedDetector>(std::move(script)), rate,
            [this](std::string_view event, std::string payload) {
              emitted.events.emplace_back(event);
              emitted.payloads.push_back(std::move(payload));
            },
            clock,
            [this](std::string_view event) {
              asked.emplace_back(event);
              return heard;
            }) {}
  // Pushes `windows` batches of a quiet tone.
  void windows(std::size_t n) {
    // Exactly one batch per push, so n pushes use up n scripted scores.
    std::vector<float> batch(source_samples_per_window(rate), 0.05f);
    for (std::size_t i = 0; i < n; ++i) segmenter.push(batch);
  }
  std::uint32_t rate;
  core::clock::ManualClock clock;
  Emitted emitted;
  bool heard = true;               // whether anyone would receive an event
  std::vector<std::string> asked;  // the events it was asked about
  ContinuousSegmenter segmenter;
};

TEST(ContinuousSegmenter, BatchLengthFollowsTheRate) {
  EXPECT_EQ(source_samples_per_window(48000), 1536u);
  // Fractions are rounded up: 512 x 44100 / 16000 = 1411.2 gives 1412, since 1411 samples would
  // fall short of a full window.
  EXPECT_EQ(source_samples_per_window(44100), 1412u);
  EXPECT_EQ(source_samples_per_window(16000), 512u);
  EXPECT_EQ(source_samples_per_window(8000), 256u);
}

TEST(ContinuousSegmenter, OneWindowPerBatchAtTheCommonRates) {
  for (const std::uint32_t rate : {48000u, 44100u, 22050u, 16000u}) {
    SCOPED_TRACE(rate);
    SegmenterRig rig({}, rate);
    rig.windows(3);
    EXPECT_EQ(rig.segmenter.window_count(), 3u);
  }
}

TEST(ContinuousSegmenter, SamplesShortOfABatchWait) {
  SegmenterRig rig({});
  std::vector<float> part(1535, 0.1f);
  rig.segmenter.push(part);
  EXPECT_EQ(rig.segmenter.window_count(), 0u);
  rig.segmenter.push(std::vector<float>(1, 0.1f));
  EXPECT_EQ(rig.segmenter.window_count(), 1u);
}

TEST(ContinuousSegmenter, HysteresisHoldsForTenLowWindows) {
  struct Case {
    const char* name;
    std::vector<float> script;
    bool active_after;
  };
  std::vector<float> nine_low(9, 0.1f);
  nine_low.insert(nine_low.begin(), 0.9f);
  std::vector<float> ten_low(10, 0.1f);
  ten_low.insert(ten_low.begin(), 0.9f);
  std::vector<float> alternating{0.9f};
  // 0.25 is too low to turn speech on, yet it is not low enough to count towards the ten, so no
  // run of low windows here gets longer than one.
  for (int i = 0; i < 40; ++i) alternating.push_back(i % 2 == 0 ? 0.25f : 0.1f);
  std::vector<float> errors(10, -1.0f);
  errors.insert(errors.begin(), 0.9f);
  const Case cases[] = {
      {"0.3 turns it on", {0.3f}, true},
      {"0.29 does not", {0.29f}, false},
      {"nine low windows keep it", nine_low, true},
      {"the tenth ends it", ten_low, false},
      {"0.25 between lows resets the count", alternating, true},
      {"detector errors count as low", errors, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SegmenterRig rig(c.script);
    rig.windows(c.script.size());
    EXPECT_EQ(rig.segmenter.speech_active(), c.active_after);
  }
}

TEST(ContinuousSegmenter, SegmentClosesAfterThirtyOneQuietWindowsAndIsEmitted) {
  SegmenterRig rig({0.9f});
  rig.clock.advance(3s);  // past the 2 s minimum interval since start-up
  rig.windows(1);
  EXPECT_TRUE(rig.segmenter.in_segment());
  rig.windows(30);
  EXPECT_TRUE(rig.segmenter.in_segment());
  EXPECT_TRUE(rig.emitted.events.empty());
  rig.windows(1);  // the 31st non-speech window
  EXPECT_FALSE(rig.segmenter.in_segment());
  ASSERT_EQ(rig.emitted.events, std::vector<std::string>{"speech-detected"});
  // 32 batches of 1536 samples at 48 kHz, as a 16-bit WAV: 44 + 2 * 49152 bytes.
  const std::string& payload = rig.emitted.payloads[0];
  EXPECT_EQ(payload.front(), '"');
  // Base64 turns every started group of 3 bytes into 4 characters, and the 2 taken off are the
  // JSON quotes. 98348 bytes give 32783 x 4 = 131132 characters.
  EXPECT_EQ(payload.size() - 2, (44 + 2 * 32 * 1536 + 2) / 3 * 4);
}

TEST(ContinuousSegmenter, AlternatingQuarterAndTenthClosesTheSegmentAnyway) {
  std::vector<float> script{0.9f};
  // For the segment, 0.25 is as quiet as 0.1, so 31 such windows close it, while the same 0.25
  // keeps resetting the low count of the speech flag. That is why the two states differ at the
  // end.
  for (int i = 0; i < 31; ++i) script.push_back(i % 2 == 0 ? 0.25f : 0.1f);
  SegmenterRig rig(script);
  rig.clock.advance(3s);
  rig.windows(script.size());
  EXPECT_FALSE(rig.segmenter.in_segment());
  EXPECT_TRUE(rig.segmenter.speech_active());
  EXPECT_EQ(rig.emitted.events.size(), 1u);
}

TEST(ContinuousSegmenter, ASegmentTooSoonAfterStartUpIsDropped) {
  SegmenterRig rig({0.9f});
  // The clock has not moved, so the segment closes normally but falls within the 2 s after
  // start-up and is dropped.
  rig.windows(32);
  EXPECT_FALSE(rig.segmenter.in_segment());
  EXPECT_TRUE(rig.emitted.events.empty());
}

TEST(ContinuousSegmenter, TwoEmissionsAreAtLeastTwoSecondsApart) {
  std::vector<float> script{0.9f};
  // Makes the script one loud window and 31 quiet ones, a whole segment in 32 windows. The next
  // loud window opens the second segment, for which the detector supplies zeros once the script is
  // used up.
  script.resize(32, 0.0f);
  script.push_back(0.9f);
  SegmenterRig rig(script);
  rig.clock.advance(3s);
  rig.windows(32);
  // The second segment closes at 4 s, 1 s after the one sent at 3 s.
  rig.clock.advance(1s);
  rig.windows(32);
  EXPECT_EQ(rig.emitted.events.size(), 1u);
}

// Nobody would receive the segment: it is not emitted (nor encoded), and the next
// one is spaced from it as from one that was sent.
TEST(ContinuousSegmenter, ASegmentNobodyHearsIsSkippedButSpacesTheNext) {
  std::vector<float> script{0.9f};
  script.resize(32, 0.0f);
  script.push_back(0.9f);
  script.resize(64, 0.0f);
  script.push_back(0.9f);
  SegmenterRig rig(script);
  rig.heard = false;
  rig.clock.advance(3s);
  rig.windows(32);
  EXPECT_FALSE(rig.segmenter.in_segment());
  EXPECT_TRUE(rig.emitted.events.empty());
  EXPECT_EQ(rig.asked, std::vector<std::string>{"speech-detected"});

  rig.heard = true;
  // The second segment closes at 4 s, too close to the one skipped at 3 s, although there is a
  // listener now. The third closes at 6 s and is sent.
  rig.clock.advance(1s);
  rig.windows(32);
  EXPECT_TRUE(rig.emitted.events.empty());
  rig.clock.advance(2s);
  rig.windows(32);
  EXPECT_EQ(rig.emitted.events, std::vector<std::string>{"speech-detected"});
}

TEST(ContinuousSegmenter, ASegmentKeepsItsLastThirtySeconds) {
  std::vector<float> script(1000, 0.9f);  // about 32 s of speech
  SegmenterRig rig(script, 16000);
  rig.windows(1000);
  // 1000 windows of 512 samples are 512000, cut to 30 x 16000 = 480000 while the segment is still
  // open.
  EXPECT_EQ(rig.segmenter.segment_size(), 480000u);
}

}  // namespace
}  // namespace speaker::continuous_capture::continuous
