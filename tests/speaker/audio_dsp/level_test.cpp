/*
 * Checks the level helpers: the silence test, the soft limiter and the gain stage that ends in
 * that limiter. The gain table uses limit() for its own expected value, so the limiter's table is
 * the one that pins the curve.
 */
#include "speaker/audio_dsp/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace speaker::audio_dsp {
namespace {

TEST(digital_silence, below_one_16_bit_step_everywhere) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    bool silent;
  };
  const float step = 1.0f / 32768.0f;
  const Case cases[] = {
      {"empty", {}, true},
      {"zeros", std::vector<float>(512, 0.0f), true},
      {"half a step either way", {step / 2, -step / 2, 0.0f}, true},
      {"not a number", {std::nanf(""), 0.0f}, true},
      {"one step", {0.0f, step, 0.0f}, false},
      {"one step down", {-step}, false},
      {"a loud sample at the end", {0.0f, 0.0f, 0.5f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_digital_silence(c.samples), c.silent);
  }
}

TEST(limit, continuous_table) {
  struct Case {
    float in;
    float expected;
  };
  // Up to the knee the input passes unchanged; beyond it the result is knee + room * tanh((|y| -
  // knee) / room) with the sign restored. With the knee at 0.9, an input of 1.0001 gives (1.0001 -
  // 0.9) / 0.1 = 1.001, the argument used below.
  const float room = 1.0f - limiter_knee;
  const Case cases[] = {
      {0.0f, 0.0f},
      {0.5f, 0.5f},
      {-0.9f, -0.9f},
      {1.0f, limiter_knee + room * std::tanh(1.0f)},
      {1.0001f, limiter_knee + room * std::tanh(1.001f)},
      {-1.0001f, -(limiter_knee + room * std::tanh(1.001f))},
      {10.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(limit(c.in), c.expected, 1e-6f);
  }
  // No fold: just above full scale stays near full scale, not near 0.632.
  EXPECT_GT(limit(1.0001f), 0.97f);
  // Continuous at the knee, monotonic and bounded beyond it.
  EXPECT_NEAR(limit(limiter_knee + 1e-6f), limiter_knee, 2e-6f);
  float previous = 0.0f;
  for (float y = 0.0f; y < 20.0f; y += 0.001f) {
    // Equal neighbours are allowed, since tanh rounds to 1 in float for large inputs and the curve
    // goes flat.
    const float out = limit(y);
    ASSERT_GE(out, previous) << y;
    ASSERT_LE(out, 1.0f) << y;
    previous = out;
  }
}

TEST(normalize_audio_level, gain_table) {
  struct Case {
    std::string label;
    std::vector<float> in;
    float target;
    std::vector<float> expected;
  };
  // The gain is target / rms, at most 10. An rms of 0.001 would need 100 to reach 0.1 and so ends
  // at 0.01. In the last case the rms is sqrt(0.64 / 4) = 0.4, the gain is 2, and the 1.6 peak
  // goes through the limiter.
  const Case cases[] = {
      {"empty", {}, 0.1f, {}},
      {"rms 0.0005 left alone", {0.0005f, -0.0005f}, 0.1f, {0.0005f, -0.0005f}},
      {"rms 0.001 gets the capped gain 10", {0.001f, -0.001f}, 0.1f, {0.01f, -0.01f}},
      {"rms 0.05 to 0.1 doubles", {0.05f, -0.05f}, 0.1f, {0.1f, -0.1f}},
      {"loud input is lowered", {0.3f, -0.3f}, 0.15f, {0.15f, -0.15f}},
      {"peaks past full scale are limited, not folded",
       {0.8f, 0.0f, 0.0f, 0.0f},
       0.8f,
       {limit(1.6f), 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<float> out = normalize_audio_level(c.in, c.target);
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << i;
  }
}

}  // namespace
}  // namespace speaker::audio_dsp
