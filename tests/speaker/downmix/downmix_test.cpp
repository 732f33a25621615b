/*
 * Checks how interleaved audio is reduced to mono: a channel whose peak is too low is left out,
 * and the remaining ones are averaged. The threshold is either a fixed floor or relative to the
 * loudest channel. The microphone variant uses the relative rule, and its log line is built from
 * the same result's peaks and active count.
 */
#include "speaker/downmix/downmix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace speaker::downmix {
namespace {

// Interleaves per-channel signals.
std::vector<float> interleave(const std::vector<std::vector<float>>& channels) {
  std::vector<float> out;
  // The first channel sets the number of frames, so the list must not be empty and the other
  // channels must be at least as long.
  for (std::size_t f = 0; f < channels.front().size(); ++f) {
    for (const auto& channel : channels) out.push_back(channel[f]);
  }
  return out;
}

TEST(downmix, channel_rule_table) {
  struct Case {
    std::string label;
    std::vector<float> samples;
    std::size_t channels;
    bool relative;
    std::vector<float> mono;
    std::vector<float> peaks;
    std::size_t active;
  };
  // The relative threshold for a peak of 0.5 is 0.0315, so 0.02 is dropped while 0.04 is mixed in:
  // (0.5 + 0.04) / 2 = 0.27. In the last case 1e-4 x 0.063 would be 6.3e-6, below the floor of
  // 1e-5, so the floor decides and 2e-5 stays in. In the partial frame case the stray 0.9 reaches
  // neither the mono signal nor the peaks.
  const Case cases[] = {
      {"empty", {}, 2, true, {}, {}, 0},
      {"mono copy", {0.25f, -0.5f}, 1, false, {0.25f, -0.5f}, {0.5f}, 1},
      {"zero channels count as one", {0.25f}, 0, false, {0.25f}, {0.25f}, 1},
      {"silent mono is inactive", {0.0f, 1e-5f}, 1, true, {0.0f, 1e-5f}, {1e-5f}, 0},
      {"dead right channel, absolute floor",
       interleave({{0.5f, -0.25f}, {0.0f, 0.0f}}),
       2,
       false,
       {0.5f, -0.25f},
       {0.5f, 0.0f},
       1},
      {"-24 dB: 0.02 is below 0.5 x 0.063",
       interleave({{0.5f, 0.1f}, {0.02f, 0.02f}}),
       2,
       true,
       {0.5f, 0.1f},
       {0.5f, 0.02f},
       1},
      {"-24 dB: 0.04 is above 0.5 x 0.063",
       interleave({{0.5f, 0.1f}, {0.04f, 0.04f}}),
       2,
       true,
       {0.27f, 0.07f},
       {0.5f, 0.04f},
       2},
      {"absolute floor keeps the quiet channel",
       interleave({{0.5f, 0.1f}, {0.02f, 0.02f}}),
       2,
       false,
       {0.26f, 0.06f},
       {0.5f, 0.02f},
       2},
      {"all silent: all four averaged",
       std::vector<float>(8, 0.0f),
       4,
       true,
       {0.0f, 0.0f},
       {0.0f, 0.0f, 0.0f, 0.0f},
       0},
      {"partial frame ignored",
       {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.9f},
       2,
       false,
       {0.15f, 0.35f, 0.55f},
       {0.5f, 0.6f},
       2},
      {"tiny relative threshold falls back to the floor",
       interleave({{1e-4f, 1e-4f}, {2e-5f, 2e-5f}}),
       2,
       true,
       {6e-5f, 6e-5f},
       {1e-4f, 2e-5f},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DownmixResult result = downmix_interleaved_channels(c.samples, c.channels, c.relative);
    // Fatal on a mismatch, because the loop below indexes both vectors by the expected size.
    ASSERT_EQ(result.mono.size(), c.mono.size());
    // Averages are rounded, so they are compared with a tolerance; peaks are magnitudes of input
    // samples and must match exactly.
    for (std::size_t i = 0; i < c.mono.size(); ++i) EXPECT_FLOAT_EQ(result.mono[i], c.mono[i]);
    EXPECT_EQ(result.channel_peaks, c.peaks);
    EXPECT_EQ(result.active_channels, c.active);
  }
}

TEST(downmix, mic_buffer_uses_the_relative_rule_and_logs_a_sample_of_buffers) {
  const std::vector<float> stereo = interleave({{0.5f, 0.1f}, {0.02f, 0.02f}});
  EXPECT_EQ(downmix_mic_buffer(stereo, 2, 7), (std::vector<float>{0.5f, 0.1f}));
  // With one channel the samples pass through as they are, even though this buffer was interleaved
  // from two.
  EXPECT_EQ(downmix_mic_buffer(stereo, 1, 7), stereo);
  EXPECT_TRUE(downmix_mic_buffer({}, 2, 0).empty());

  const DownmixResult result = downmix_interleaved_channels(stereo, 2, true);
  struct Case {
    std::uint64_t n;
    bool logs;
  };
  // The cases fix both sides of the two rules: the opening buffers up to number 4 are logged, and
  // after them the multiples of 500.
  for (const Case c : {Case{0, true}, Case{4, true}, Case{5, false}, Case{499, false},
                       Case{500, true}, Case{1000, true}, Case{1001, false}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(mic_peaks_line(c.n, result, 2).has_value(), c.logs);
  }
  // The quiet channel still shows its peak although it was left out of the mix, which is what
  // active=1/2 tells.
  EXPECT_EQ(mic_peaks_line(500, result, 2),
            "[microphone] raw channel peaks #500 active=1/2 ch0=0.50000000 ch1=0.02000000");
}

TEST(downmix, format_channel_peaks_table) {
  EXPECT_EQ(format_channel_peaks(std::vector<float>{0.5f}), "ch0=0.50000000");
  EXPECT_EQ(format_channel_peaks(std::vector<float>{0.125f, 0.0f}),
            "ch0=0.12500000 ch1=0.00000000");
  // No channels give an empty text, with no separator left over.
  EXPECT_EQ(format_channel_peaks(std::vector<float>{}), "");
}

}  // namespace
}  // namespace speaker::downmix
