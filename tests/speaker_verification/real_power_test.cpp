#include "speaker_verification/real_power.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using speaker_verification::fft::RealPowerBatch;

constexpr std::size_t real_power_points = 512;

// |X[k]|² by the DFT's definition, summed in long double.
std::vector<double> real_power_direct(const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<double> out(n / 2 + 1);
  for (std::size_t k = 0; k < out.size(); ++k) {
    long double re = 0.0L, im = 0.0L;
    for (std::size_t t = 0; t < n; ++t) {
      const long double a = 2.0L * std::numbers::pi_v<long double> *
                            static_cast<long double>((k * t) % n) / static_cast<long double>(n);
      re += static_cast<long double>(x[t]) * std::cos(a);
      im -= static_cast<long double>(x[t]) * std::sin(a);
    }
    out[k] = static_cast<double>(re * re + im * im);
  }
  return out;
}

// Frames of the kinds the features and the filterbank hand in: a tone with
// an offset, noise, an impulse, 400 quiet samples and zero padding, silence.
std::vector<std::vector<double>> real_power_frames() {
  std::mt19937 rng(4);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> tone(real_power_points), random(real_power_points),
      impulse(real_power_points), padded(real_power_points), silence(real_power_points);
  for (std::size_t t = 0; t < real_power_points; ++t) {
    tone[t] = std::sin(2.0 * std::numbers::pi * 17.0 * static_cast<double>(t) / 512.0) + 0.25;
    random[t] = noise(rng);
  }
  impulse[3] = 1.0;
  for (std::size_t t = 0; t < 400; ++t) padded[t] = noise(rng) * 1e-3;
  return {tone, random, impulse, padded, silence};
}

// Every frame of a batch against the definition: full batches, a part batch
// (the unloaded frames stay silent) and one frame alone; each frame's bins
// within 1e-12 of the loudest bin of the transform it shares with its pair.
TEST(RealPowerBatch, EveryFrameMatchesTheDirectTransform) {
  const std::vector<std::vector<double>> kinds = real_power_frames();
  RealPowerBatch batch(real_power_points);
  for (const std::size_t loaded : {RealPowerBatch::batch_frames, std::size_t{5}, std::size_t{1}}) {
    batch.clear();
    std::vector<std::vector<double>> frames;
    for (std::size_t f = 0; f < loaded; ++f) {
      frames.push_back(kinds[(f * 3) % kinds.size()]);
      batch.load(f, frames.back());
    }
    batch.run();
    ASSERT_EQ(batch.bins(), real_power_points / 2 + 1);
    std::vector<std::vector<double>> wants;
    for (std::size_t f = 0; f < RealPowerBatch::batch_frames; ++f) {
      wants.push_back(
          real_power_direct(f < loaded ? frames[f] : std::vector<double>(real_power_points)));
    }
    for (std::size_t f = 0; f < RealPowerBatch::batch_frames; ++f) {
      const std::vector<double>& want = wants[f];
      const std::vector<double>& partner = wants[f ^ 1];
      const double scale = std::max({*std::max_element(want.begin(), want.end()),
                                     *std::max_element(partner.begin(), partner.end()), 1e-300});
      for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR(batch.power(f, k), want[k], 1e-12 * scale)
            << "loaded " << loaded << " frame " << f << " bin " << k;
      }
    }
  }
}

// A pair's powers do not depend on the other pairs of its batch: the tone and
// noise pair alone and among other pairs give the same bits.
TEST(RealPowerBatch, APairsPowersDoNotDependOnTheOtherPairs) {
  const std::vector<std::vector<double>> kinds = real_power_frames();
  RealPowerBatch alone(real_power_points);
  alone.clear();
  alone.load(0, kinds[0]);
  alone.load(1, kinds[1]);
  alone.run();
  RealPowerBatch shared(real_power_points);
  shared.clear();
  for (std::size_t f = 0; f < RealPowerBatch::batch_frames; ++f) {
    shared.load(f, f < 2 ? kinds[f] : kinds[2 + f % (kinds.size() - 2)]);
  }
  shared.run();
  for (std::size_t k = 0; k < shared.bins(); ++k) {
    EXPECT_EQ(shared.power(0, k), alone.power(0, k)) << "bin " << k;
    EXPECT_EQ(shared.power(1, k), alone.power(1, k)) << "bin " << k;
    EXPECT_EQ(shared.bin(k).re[0], alone.power(0, k)) << "bin " << k;
    EXPECT_EQ(shared.bin(k).im[0], alone.power(1, k)) << "bin " << k;
  }
}

// A batch used once and then cleared only past the points every frame gets
// again (400 of 512, the feature and filterbank frames) gives what a fresh
// batch gives: the padding is zero again.
TEST(RealPowerBatch, ClearingOnlyThePaddingOfAReusedBatchMatchesAFreshOne) {
  const std::vector<std::vector<double>> kinds = real_power_frames();
  std::vector<std::vector<double>> heads;
  for (std::size_t f = 0; f < RealPowerBatch::batch_frames; ++f) {
    const std::vector<double>& kind = kinds[f % kinds.size()];
    heads.emplace_back(kind.begin(), kind.begin() + 400);
  }
  RealPowerBatch fresh(real_power_points);
  fresh.clear();
  for (std::size_t f = 0; f < heads.size(); ++f) fresh.load(f, heads[f]);
  fresh.run();
  RealPowerBatch reused(real_power_points);
  reused.clear();
  for (std::size_t f = 0; f < heads.size(); ++f) reused.load(f, kinds[(f + 1) % kinds.size()]);
  reused.run();
  reused.clear_from(400);
  for (std::size_t f = 0; f < heads.size(); ++f) reused.load(f, heads[f]);
  reused.run();
  for (std::size_t f = 0; f < heads.size(); ++f) {
    for (std::size_t k = 0; k < reused.bins(); ++k) {
      ASSERT_EQ(reused.power(f, k), fresh.power(f, k)) << "frame " << f << " bin " << k;
    }
  }
}

// The windowed load gives the bits that loading each frame's products one by
// one gives: whole and part batches (the frames not handed in become zeros,
// whatever the batch held before), over a window length that is and one that
// is not a multiple of four points, and over the whole frame.
TEST(RealPowerBatch, WindowedLoadMatchesLoadingTheProducts) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> draw(-1.0f, 1.0f);
  std::vector<float> signal(real_power_points * 3);
  for (float& x : signal) x = draw(rng);
  std::vector<float> window(real_power_points);
  for (float& w : window) w = draw(rng);
  const std::vector<std::vector<double>> kinds = real_power_frames();
  for (const std::size_t loaded : {RealPowerBatch::batch_frames, std::size_t{5}, std::size_t{1}}) {
    for (const std::size_t used : {std::size_t{400}, std::size_t{399}, real_power_points}) {
      SCOPED_TRACE(testing::Message() << "loaded " << loaded << " used " << used);
      std::vector<const float*> starts;
      for (std::size_t f = 0; f < loaded; ++f) starts.push_back(signal.data() + 131 * f);
      RealPowerBatch windowed(real_power_points);
      windowed.clear();
      for (std::size_t f = 0; f < RealPowerBatch::batch_frames; ++f) {
        windowed.load(f, kinds[f % kinds.size()]);  // left over from an earlier batch
      }
      windowed.run();
      windowed.clear_from(used);
      windowed.load_windowed(starts, window.data(), used);
      windowed.run();
      RealPowerBatch one_by_one(real_power_points);
      one_by_one.clear();
      for (std::size_t f = 0; f < loaded; ++f) {
        std::vector<double> products(used);
        for (std::size_t i = 0; i < used; ++i) {
          products[i] = static_cast<double>(starts[f][i] * window[i]);
        }
        one_by_one.load(f, products);
      }
      one_by_one.run();
      for (std::size_t f = 0; f < RealPowerBatch::batch_frames; ++f) {
        for (std::size_t k = 0; k < one_by_one.bins(); ++k) {
          ASSERT_EQ(windowed.power(f, k), one_by_one.power(f, k)) << "frame " << f << " bin " << k;
        }
      }
    }
  }
}

}  // namespace
