/*
 * Checks a routine that computes the power spectra of two real frames in one call against a slow
 * direct transform of each frame. The pairs mix frames of different shape and size, so that a
 * value leaking from one lane into the other shows up as an error. Both outputs of a call are
 * compared bin by bin with a tolerance tied to the frame's own largest power.
 */
#include "speaker_diarization/detail/power_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using speaker_diarization::detail::PowerBins;
using speaker_diarization::detail::RealFrame;
using speaker_diarization::detail::spectrum_bins;
using speaker_diarization::detail::spectrum_points;

// |X[k]|² by the DFT's definition, summed in long double.
PowerBins direct_power(const RealFrame& x) {
  PowerBins out{};
  for (std::size_t k = 0; k < spectrum_bins; ++k) {
    long double re = 0.0L, im = 0.0L;
    for (std::size_t n = 0; n < spectrum_points; ++n) {
      // Whole turns do not change sine or cosine, so the product is reduced first to keep the
      // angle small and exact: with 512 points, k = 3 and n = 200 give 600, which becomes 88.
      const long double a = 2.0L * std::numbers::pi_v<long double> *
                            static_cast<long double>((k * n) % spectrum_points) /
                            static_cast<long double>(spectrum_points);
      re += static_cast<long double>(x[n]) * std::cos(a);
      im -= static_cast<long double>(x[n]) * std::sin(a);
    }
    out[k] = static_cast<double>(re * re + im * im);
  }
  return out;
}

TEST(PowerSpectrum, BothLanesMatchTheDirectTransform) {
  std::mt19937 rng(4);
  std::normal_distribution<double> noise(0.0, 1.0);
  RealFrame tone{}, random{}, impulse{}, padded{};
  for (std::size_t n = 0; n < spectrum_points; ++n) {
    // Seventeen whole cycles in 512 samples put the sine into bin 17 alone, and the offset of 0.25
    // goes to bin 0.
    tone[n] = std::sin(2.0 * std::numbers::pi * 17.0 * static_cast<double>(n) / 512.0) + 0.25;
    random[n] = noise(rng);
  }
  // A single 1 has power 1 in every bin, wherever it stands, against about 400 × 1e-6 = 4e-4 per
  // bin for the padded noise it is paired with.
  impulse[3] = 1.0;
  // 400 samples and zero padding, as the filterbank hands in.
  for (std::size_t n = 0; n < 400; ++n) padded[n] = noise(rng) * 1e-3;
  const struct {
    const char* name;
    const RealFrame& first;
    const RealFrame& second;
  } cases[] = {{"tone and noise", tone, random},
               {"impulse and padded", impulse, padded},
               {"same frame twice", random, random}};
  for (const auto& c : cases) {
    PowerBins first{}, second{};
    speaker_diarization::detail::power_spectra(c.first, c.second, first, second);
    for (const auto& [got, frame] : {std::pair{&first, &c.first}, std::pair{&second, &c.second}}) {
      const PowerBins want = direct_power(*frame);
      // Many true values are near zero, where a relative error per bin would mean nothing. For the
      // tone the peak is about 256² = 65,536, which allows about 6.6e-8 in each bin.
      const double scale = *std::max_element(want.begin(), want.end());
      for (std::size_t k = 0; k < spectrum_bins; ++k) {
        EXPECT_NEAR((*got)[k], want[k], 1e-12 * scale) << c.name << " bin " << k;
      }
    }
  }
}

}  // namespace
