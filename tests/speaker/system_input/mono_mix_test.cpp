/*
 * Checks that mix_to_mono agrees with the shared downmix, returns the number of samples written,
 * and copies input it can't split into frames.
 */
#include "speaker/system_input/mono_mix.h"

#include <gtest/gtest.h>

#include <vector>

#include "speaker/downmix/downmix.h"

namespace speaker::system_input {
namespace {

TEST(MonoMix, MatchesTheSharedDownmixWithoutItsRelativeRule) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::size_t channels;
  };
  const Case cases[] = {
      {"stereo, both active", {0.5f, 0.1f, -0.5f, 0.3f}, 2},
      {"stereo, one dead channel", {0.5f, 0.0f, -0.25f, 0.0f}, 2},
      {"stereo, one quiet but above the floor", {0.5f, 2e-5f, 0.5f, 0.0f}, 2},
      {"silence mixes every channel", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 3},
      {"six channels", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As large as the input, which is the most mix_to_mono writes in these tests; only the first n
    // values are compared.
    std::vector<float> out(c.samples.size());
    const std::size_t n = mix_to_mono(c.samples, c.channels, out);
    const auto expected = downmix::downmix_interleaved_channels(c.samples, c.channels, false);
    ASSERT_EQ(n, expected.mono.size());
    for (std::size_t i = 0; i < n; ++i) EXPECT_FLOAT_EQ(out[i], expected.mono[i]);
  }
}

TEST(MonoMix, NineHundredSixtyStereoSamplesGiveFourHundredEighty) {
  std::vector<float> stereo(960, 0.25f);
  std::vector<float> out(960);
  EXPECT_EQ(mix_to_mono(stereo, 2, out), 480u);
}

// 961 samples don't divide into stereo frames, so all of them come back unmixed, the odd last one
// included. The output therefore needs room for the whole input, not just for half of it.
TEST(MonoMix, IncompleteFramesAndOneChannelPassUnchanged) {
  std::vector<float> odd(961, 0.25f);
  odd[960] = 0.75f;
  std::vector<float> out(961);
  ASSERT_EQ(mix_to_mono(odd, 2, out), 961u);
  EXPECT_EQ(out[960], 0.75f);
  std::vector<float> mono{0.1f, 0.2f};
  EXPECT_EQ(mix_to_mono(mono, 1, out), 2u);
  EXPECT_EQ(out[1], 0.2f);
}

}  // namespace
}  // namespace speaker::system_input
