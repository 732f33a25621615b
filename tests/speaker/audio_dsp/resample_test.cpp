/*
 * Checks the conversion of one audio block to 16 kHz, whose result has 512 samples whatever the
 * input length or rate. Constant blocks show how much of the output the input covers, and ramps
 * show that 16 kHz input is copied. Sine tones are then run through both this resampler and the
 * sox command, which must be installed, to compare the pass band and the rejection above 8 kHz.
 */
#include "speaker/audio_dsp/resample.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "speech_fixture.h"
#include "support/files.h"

namespace speaker::audio_dsp {
namespace {

// Neighbouring samples differ, so a copy shifted by one would fail the comparison. The pattern
// repeats every 100 samples and stays below 0.5, clear of the clamp.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(i % 100) / 200.0f;
  return out;
}

TEST(resample_to_16k, block_length_table) {
  struct Case {
    std::string label;
    std::size_t in;
    std::uint32_t rate;
    std::size_t nonzero_prefix;  // how many outputs come from the input
  };
  // The covered length is round(in * 16000 / rate), at most 512; 3000 samples at 48 kHz would give
  // 1000 and are cut. A single sample at 48 kHz rounds to 0 outputs, so the whole block is zeros.
  const Case cases[] = {
      {"48 kHz 1536 samples", 1536, 48000, 512},
      {"44.1 kHz 1411 samples: round(511.9) = 512", 1411, 44100, 512},
      {"44.1 kHz 1000 samples: round(362.8) = 363", 1000, 44100, 363},
      {"8 kHz 100 samples doubles", 100, 8000, 200},
      {"48 kHz 1 sample: round(0.33) = 0", 1, 48000, 0},
      {"48 kHz 2 samples: round(0.67) = 1", 2, 48000, 1},
      {"48 kHz 3000 samples is cut", 3000, 48000, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<float> in(c.in, 0.25f);
    const std::vector<float> out = resample_to_16k(in, c.rate);
    ASSERT_EQ(out.size(), 512u);
    for (std::size_t i = 0; i < 512; ++i) {
      // A constant input stays constant wherever the input reaches.
      if (i < c.nonzero_prefix) {
        // This holds up to the block edges because the weights of the taps in use are normalised;
        // without that, the first and last outputs would sag.
        EXPECT_NEAR(out[i], 0.25f, 1e-6) << i;
      } else {
        EXPECT_EQ(out[i], 0.0f) << i;
      }
    }
  }
}

TEST(resample_to_16k, sixteen_khz_is_cut_or_filled_and_edge_inputs_give_zeros) {
  const std::vector<float> hundred = ramp(100);
  std::vector<float> expected(hundred);
  expected.resize(512, 0.0f);
  // Equality is exact here: input already at 16 kHz must bypass the filter, which would alter the
  // ramp's jumps.
  EXPECT_EQ(resample_to_16k(hundred, 16000), expected);

  const std::vector<float> long_input = ramp(2000);
  EXPECT_EQ(resample_to_16k(long_input, 16000),
            std::vector<float>(long_input.begin(), long_input.begin() + 512));

  EXPECT_EQ(resample_to_16k({}, 48000), std::vector<float>(512, 0.0f));
  // A rate of zero has to be caught before the length is worked out, as that divides by the rate.
  EXPECT_EQ(resample_to_16k(ramp(10), 0), std::vector<float>(512, 0.0f));
  // Values are clamped to full scale.
  EXPECT_EQ(resample_to_16k(std::vector<float>(1536, 3.0f), 48000), std::vector<float>(512, 1.0f));
}

std::vector<float> tone(double hz, std::uint32_t rate, std::size_t n, double amplitude) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return out;
}

// Covers the half-open range from begin to end, which must not be empty because the sum is divided
// by its length.
double rms(const std::vector<float>& v, std::size_t begin, std::size_t end) {
  double sum = 0;
  for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

// sox's own resampler as the yardstick: in the pass band both give the same
// waveform; above 8 kHz ours must attenuate as a low-pass does.
TEST(resample_to_16k, against_sox) {
  test_support::TempDir dir;
  struct Case {
    std::uint32_t rate;
    double hz;
    bool passes;
  };
  // The two tones that must not pass would otherwise fold back into the band: 13000 Hz sampled at
  // 16 kHz appears at 3000 Hz, and 14000 Hz at 2000 Hz. A resampler without a low-pass would show
  // them at full level.
  const Case cases[] = {{48000, 440, true},  {48000, 3000, true},   {44100, 1000, true},
                        {22050, 2500, true}, {48000, 13000, false}, {44100, 14000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} Hz at {} Hz", c.hz, c.rate));
    // Input for one full block: 1536 samples at 48 kHz, 1411 at 44.1 kHz and 705 at 22.05 kHz,
    // each of which rounds to 512 outputs.
    const std::size_t n = c.rate * 512 / 16000;
    const std::vector<float> in = tone(c.hz, c.rate, n, 0.5);
    test_support::write_file(dir.file("in.f32"),
                             std::string(reinterpret_cast<const char*>(in.data()), n * 4));
    // Raw f32 files have no header, so rate and channel count must be given for both sides.
    ASSERT_TRUE(test_support::speech::run(
        fmt::format("sox -t f32 -r {} -c 1 {} -t f32 -r 16000 {} 2>/dev/null", c.rate,
                    test_support::speech::quote(dir.file("in.f32")),
                    test_support::speech::quote(dir.file("sox.f32")))));
    const auto sox = test_support::speech::read_f32(dir.file("sox.f32"));
    ASSERT_TRUE(sox.has_value()) << sox.error();
    const std::vector<float> ours = resample_to_16k(in, c.rate);

    // Away from the block edges, where each resampler sees only part of its taps.
    const std::size_t begin = 40;
    // The shorter of the two lengths bounds the index, since sox decides its own output length.
    const std::size_t end = std::min<std::size_t>(sox->size(), 512) - 40;
    if (c.passes) {
      double worst = 0;
      for (std::size_t i = begin; i < end; ++i) {
        worst = std::max(worst, static_cast<double>(std::abs(ours[i] - (*sox)[i])));
      }
      EXPECT_LT(worst, 0.01) << "largest difference from sox";
      // A sine of amplitude 0.5 has an rms of 0.5 / sqrt(2), about 0.354. The same figure is the 0
      // dB reference for the rejected tones, where -30 dB means an rms of about 0.011.
      EXPECT_NEAR(rms(ours, begin, end), 0.5 / std::sqrt(2.0), 0.01);
    } else {
      const double attenuation_db = 20 * std::log10(rms(ours, begin, end) / (0.5 / std::sqrt(2.0)));
      EXPECT_LT(attenuation_db, -30.0);
      EXPECT_LT(rms(*sox, begin, end), 0.01);
    }
  }
}

}  // namespace
}  // namespace speaker::audio_dsp
