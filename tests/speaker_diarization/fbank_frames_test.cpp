/*
 * Checks that frame preparation subtracts each frame's mean, applies pre-emphasis and multiplies
 * by the window. The first test recomputes the result with a plain double-precision loop. The
 * second holds the path chosen at run time, and the floored logarithm beside it, to the exact bits
 * of their portable versions. Both tests draw their input from one seeded generator and pass their
 * own window.
 */
#include "speaker_diarization/detail/fbank_frames.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "speaker_diarization/detail/floored_log.h"

namespace {

namespace sd = speaker_diarization::detail;

std::vector<std::uint64_t> bits_of_doubles(const std::vector<double>& values) {
  std::vector<std::uint64_t> out;
  // Comparing bit patterns tells 0.0 from -0.0 and lets identical NaNs count as equal, which == on
  // doubles would not.
  for (const double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
  return out;
}

// Speech-like samples, a loud DC offset and a near-silent stretch, so both
// the mean and the pre-emphasis matter.
std::vector<float> frame_samples(std::size_t frames) {
  std::mt19937 rng(9);
  std::normal_distribution<float> noise(0.0f, 0.2f);
  // The shortest buffer that holds this many overlapping frames; frames must be at least 1, since
  // 0 would wrap the unsigned subtraction.
  std::vector<float> out((frames - 1) * sd::fbank_frame_shift + sd::fbank_frame_length);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = (i < 500 ? 0.7f : 0.0f) + (i % 1000 < 900 ? noise(rng) : 1e-6f * noise(rng));
  }
  return out;
}

TEST(FbankFrames, MeanPreEmphasisAndWindowAsDefined) {
  const std::size_t frames = 5;
  const std::vector<float> samples = frame_samples(frames);
  std::vector<double> window(sd::fbank_frame_length);
  // A rising ramp is neither symmetric nor zero anywhere, so a reversed or shifted window changes
  // the result.
  for (std::size_t j = 0; j < window.size(); ++j) window[j] = 0.5 + 0.001 * static_cast<double>(j);
  std::vector<double> out(frames * sd::fbank_frame_length);
  sd::prepare_frames(samples.data(), frames, window.data(), out.data());
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = samples.data() + f * sd::fbank_frame_shift;
    double sum = 0.0;
    for (std::size_t j = 0; j < sd::fbank_frame_length; ++j) sum += frame[j];
    const double mean = sum / static_cast<double>(sd::fbank_frame_length);
    for (std::size_t j = 0; j < sd::fbank_frame_length; ++j) {
      // The first sample has no predecessor and stands in for its own, so it comes out as 0.03 *
      // (frame[0] - mean) * window[0].
      const double before = frame[j == 0 ? 0 : j - 1] - mean;
      const double expected = ((frame[j] - mean) - 0.97 * before) * window[j];
      ASSERT_NEAR(out[f * sd::fbank_frame_length + j], expected, 1e-12)
          << "frame " << f << ", sample " << j;
    }
  }
}

// Whatever path this processor takes, the values are the portable path's,
// bit for bit: the filterbank comes out the same on every machine.
TEST(FbankFrames, EveryPathGivesTheSameBits) {
  const std::size_t frames = 9;
  const std::vector<float> samples = frame_samples(frames);
  std::vector<double> window(sd::fbank_frame_length);
  for (std::size_t j = 0; j < window.size(); ++j) {
    // This window changes sign near its end, so negative products are compared too.
    window[j] = std::sin(0.01 * static_cast<double>(j)) + 0.1;
  }
  std::vector<double> chosen(frames * sd::fbank_frame_length);
  std::vector<double> portable(chosen.size());
  sd::prepare_frames(samples.data(), frames, window.data(), chosen.data());
  sd::prepare_frames_portable(samples.data(), frames, window.data(), portable.data());
  EXPECT_EQ(bits_of_doubles(chosen), bits_of_doubles(portable));

  std::vector<double> energies;
  // 643 is 4 * 160 + 3, so groups of four leave three values over. The first 71 energies lie below
  // the floor and the last is near 7e9.
  for (std::size_t i = 0; i < 643; ++i)
    energies.push_back(std::pow(1.07, static_cast<double>(i)) * 1e-9);
  std::vector<double> logs(energies.size());
  std::vector<double> logs_portable(energies.size());
  sd::floored_logs(energies.data(), logs.data(), energies.size(), 1.1920928955078125e-07);
  sd::floored_logs_portable(energies.data(), logs_portable.data(), energies.size(),
                            1.1920928955078125e-07);
  EXPECT_EQ(bits_of_doubles(logs), bits_of_doubles(logs_portable));
}

}  // namespace
