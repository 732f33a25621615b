/*
 * Feeds 16 kHz samples to the streaming speech tagger with a scripted detector in place of the
 * model. Samples are gathered into windows of 512; each full window is checked for silence, scaled
 * by a running level and shown to the detector, whose probability drives an on/off decision with a
 * hangover. The script sets the probabilities, and the optional `seen` list records the windows
 * the detector was given, so the tests can check both the decisions and the input behind them.
 * State carries over between calls, so each table case starts with a new tagger.
 */
#include "speaker/capture_common/streaming/speech_tagger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fakes.h"

namespace speaker::capture_common {
namespace {
using test_fakes::ScriptedDetector;

// The detector keeps the raw `seen` pointer, so the list must be declared before the tagger and
// outlive it.
StreamingSpeechTagger tagger_with(std::vector<float> script,
                                  std::vector<std::vector<float>>* seen = nullptr) {
  return StreamingSpeechTagger(std::make_unique<ScriptedDetector>(std::move(script), seen));
}

// One window per entry: the probability the detector answers and the result
// of tag_16k for that window.
TEST(speech_tagger, hysteresis_table) {
  struct Case {
    std::string label;
    std::vector<float> probabilities;
    std::vector<bool> decisions;
  };
  const std::vector<float> nine_low(9, 0.1f);
  // Joins two scripts; `a` is taken by value, so shared pieces such as nine_low stay unchanged.
  const auto then = [](std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Speech starts at 0.3 and a window counts as low only below 0.2. After 0.9, nine windows of 0.1
  // still answer true and the tenth answers false. In the reset case the 0.25 comes after nine low
  // windows and starts the count anew, so another nine pass before the tenth ends it. A script
  // entry of -1 makes the detector fail.
  const Case cases[] = {
      {"silence stays silent", {0.0f, 0.19f, 0.29f}, {false, false, false}},
      {"0.3 switches on at once", {0.3f}, {true}},
      {"0.29 does not", {0.29f}, {false}},
      {"nine low windows keep speaking, the tenth ends it",
       then({0.9f}, then(nine_low, {0.1f})),
       {true, true, true, true, true, true, true, true, true, true, false}},
      {"0.25 after speech keeps speaking and resets the hangover",
       then(then({0.9f}, nine_low), then({0.25f}, then(nine_low, {0.1f}))),
       {true, true, true, true, true, true, true, true, true, true, true,
        true, true, true, true, true, true, true, true, true, false}},
      {"0.2 is not below the off threshold", then({0.9f}, std::vector<float>(12, 0.2f)),
       std::vector<bool>(13, true)},
      {"a detector failure counts as silence",
       then({0.9f}, std::vector<float>(10, -1.0f)),
       {true, true, true, true, true, true, true, true, true, true, false}},
      {"speech again after the end",
       then(then({0.9f}, std::vector<float>(10, 0.0f)), {0.5f}),
       {true, true, true, true, true, true, true, true, true, true, false, true}},
  };
  // Loud enough to get past the silence check, so every call uses up one script entry.
  const std::vector<float> window(512, 0.1f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StreamingSpeechTagger tagger = tagger_with(c.probabilities);
    std::vector<bool> decisions;
    for (std::size_t i = 0; i < c.probabilities.size(); ++i)
      decisions.push_back(tagger.tag_16k(window));
    EXPECT_EQ(decisions, c.decisions);
  }
}

// The border lies at one 16-bit step: windows at 1/65536 never reach the detector, a window at
// 1/32768 does.
TEST(speech_tagger, digital_silence_is_silent_without_asking_the_detector) {
  std::vector<std::vector<float>> seen;
  StreamingSpeechTagger tagger = tagger_with({0.9f, 0.9f}, &seen);
  EXPECT_FALSE(tagger.tag_16k(std::vector<float>(512, 0.0f)));
  EXPECT_FALSE(tagger.tag_16k(std::vector<float>(512, 1.0f / 65536.0f)));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(tagger.tag_16k(std::vector<float>(512, 1.0f / 32768.0f)));
  EXPECT_EQ(seen.size(), 1u);
  // Silence while speaking counts toward the hangover like any quiet window.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(tagger.tag_16k(std::vector<float>(512, 0.0f))) << i;
  // The tenth silent window ends the speech. The detector was asked once in all, so the second 0.9
  // in the script is never used.
  EXPECT_FALSE(tagger.tag_16k(std::vector<float>(512, 0.0f)));
  EXPECT_EQ(seen.size(), 1u);
}

TEST(speech_tagger, windows_are_judged_only_when_complete) {
  std::vector<std::vector<float>> seen;
  StreamingSpeechTagger tagger = tagger_with({0.9f, 0.9f, 0.9f, 0.9f}, &seen);
  EXPECT_FALSE(tagger.tag_16k(std::vector<float>(511, 0.1f)));
  EXPECT_TRUE(seen.empty());
  // One sample completes the 512, and the decision belongs to this call.
  EXPECT_TRUE(tagger.tag_16k(std::vector<float>(1, 0.1f)));
  EXPECT_EQ(seen.size(), 1u);
  // Speaking, but a call that completes no window answers false.
  EXPECT_FALSE(tagger.tag_16k(std::vector<float>(100, 0.1f)));
  EXPECT_TRUE(tagger.speaking());
  // 100 waiting + 1024 = two windows and 100 left.
  EXPECT_TRUE(tagger.tag_16k(std::vector<float>(1024, 0.1f)));
  EXPECT_EQ(seen.size(), 3u);
  // The 100 samples left over plus 412 make the fourth full window.
  EXPECT_TRUE(tagger.tag_16k(std::vector<float>(412, 0.1f)));
  EXPECT_EQ(seen.size(), 4u);
}

TEST(speech_tagger, level_normalisation_table) {
  struct Case {
    std::string label;
    std::vector<float> peaks;  // one window each, filled with +-peak
    float last_baseline;
    float last_gain;
  };
  // The level is the larger of the window's peak and the previous level times 0.985, with a floor
  // of 0.0001. The gain is 0.5 divided by that level, held between 1 and 60. For 0.1 then 0.001
  // the level falls to 0.0985 and the gain is about 5.08; 0.099 lies just above 0.0985 and so
  // becomes the level itself.
  const Case cases[] = {
      {"a faint first window: floor and gain 60", {0.00005f}, 0.0001f, 60.0f},
      {"peak 0.5 or more: gain 1", {0.8f}, 0.8f, 1.0f},
      {"peak 0.05: gain 10", {0.05f}, 0.05f, 10.0f},
      {"the level decays 0.985 per window", {0.1f, 0.001f}, 0.1f * 0.985f, 0.5f / (0.1f * 0.985f)},
      {"a new higher peak takes over", {0.1f, 0.2f}, 0.2f, 2.5f},
      {"a lower peak above the decay wins", {0.1f, 0.099f}, 0.099f, 0.5f / 0.099f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::vector<float>> seen;
    // An empty script makes the detector answer 0 each time; only the windows it receives matter
    // here.
    StreamingSpeechTagger tagger = tagger_with({}, &seen);
    for (const float peak : c.peaks) {
      std::vector<float> window(512, 0.0f);
      // The largest magnitude sits in one sample and a negative one of half the size follows, so
      // both the peak and the sign after scaling can be checked.
      window[7] = peak;
      window[8] = -peak / 2;
      tagger.tag_16k(window);
    }
    EXPECT_FLOAT_EQ(tagger.baseline(), c.last_baseline);
    // Even the faintest peak, 0.00005, is above 1/32768, so each window reaches the detector and
    // `seen` is not empty.
    const std::vector<float>& last = seen.back();
    const float peak = c.peaks.back();
    EXPECT_FLOAT_EQ(last[7], std::min(peak * c.last_gain, 1.0f));
    EXPECT_FLOAT_EQ(last[8], std::max(-peak / 2 * c.last_gain, -1.0f));
  }
}

TEST(speech_tagger, not_a_number_is_ignored_for_the_level_and_sent_as_zero) {
  std::vector<std::vector<float>> seen;
  StreamingSpeechTagger tagger = tagger_with({}, &seen);
  std::vector<float> window(512, 0.0f);
  // A NaN taken into the level would spoil the scaling of the whole window. Here the level comes
  // from 0.25 alone, the gain is 0.5 / 0.25 = 2, and the second sample arrives as 0.5.
  window[0] = NAN;
  window[1] = 0.25f;
  tagger.tag_16k(window);
  EXPECT_FLOAT_EQ(tagger.baseline(), 0.25f);
  // NaN compares unequal to everything, so this passes only if the sample was really replaced by
  // zero.
  EXPECT_EQ(seen[0][0], 0.0f);
  EXPECT_FLOAT_EQ(seen[0][1], 0.5f);
}

}  // namespace
}  // namespace speaker::capture_common
