/*
 * Checks the gain that normalize_streaming_chunk gives to quiet chunks: between two rms limits it
 * raises them towards 0.05, by a factor of at most 3, and otherwise it copies them.
 */
#include "speaker/continuous_capture/continuous/encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace speaker::continuous_capture::continuous::encoding {
namespace {

TEST(normalize_streaming_chunk, quiet_band_table) {
  struct Case {
    std::string label;
    std::vector<float> in;
    float gain;  // expected factor on every sample
  };
  // Both limits, 0.001 and 0.01, lie outside the raised band. Inside it 0.05 / rms is above 5
  // (0.05 / 0.0099 = 5.05), so the cap of 3 decides every raised row.
  const Case cases[] = {
      {"rms 0.005: 10x capped at 3", {0.005f, -0.005f}, 3.0f},
      {"rms 0.02: copy", {0.02f, -0.02f}, 1.0f},
      {"rms exactly 0.01: copy", {0.01f, -0.01f}, 1.0f},
      {"rms exactly 0.001: copy", {0.001f, -0.001f}, 1.0f},
      {"rms 0.0099 is raised to 0.05, capped", {0.0099f, -0.0099f}, 3.0f},
      {"silence: copy", {0.0f, 0.0f}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<float> out = normalize_streaming_chunk(c.in);
    ASSERT_EQ(out.size(), c.in.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.in[i] * c.gain);
  }
  EXPECT_TRUE(normalize_streaming_chunk({}).empty());
  // A raised chunk is clamped to full scale: rms just above 0.001 with one peak.
  std::vector<float> spiky(10000, 0.0f);
  spiky[0] = 0.6f;  // rms 0.006 -> gain 3 -> 1.8 -> clamped
  const std::vector<float> out = normalize_streaming_chunk(spiky);
  EXPECT_EQ(out[0], 1.0f);
}

}  // namespace
}  // namespace speaker::continuous_capture::continuous::encoding
