#include "speaker_verification/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace speaker_verification::fft {
namespace {

// The transform by its definition, in long double.
std::vector<std::complex<long double>> fft_test_dft(const std::vector<std::complex<double>>& in,
                                                    bool inverse) {
  const std::size_t n = in.size();
  std::vector<std::complex<long double>> out(n);
  const long double sign = inverse ? 1.0L : -1.0L;
  std::vector<std::complex<long double>> roots(n);
  for (std::size_t k = 0; k < n; ++k) {
    const long double phase = sign * 2.0L * std::numbers::pi_v<long double> *
                              static_cast<long double>(k) / static_cast<long double>(n);
    roots[k] = {std::cos(phase), std::sin(phase)};
  }
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<long double> sum = 0;
    for (std::size_t j = 0; j < n; ++j)
      sum += std::complex<long double>(in[j]) * roots[(j * k) % n];
    out[k] = sum;
  }
  return out;
}

template <class T>
double fft_test_worst_error(std::size_t n, bool inverse) {
  std::mt19937 gen(static_cast<unsigned>(n));
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<std::complex<double>> in(n);
  std::vector<Complex<T>> data(n);
  for (std::size_t i = 0; i < n; ++i) {
    in[i] = {value(gen), value(gen)};
    data[i] = {static_cast<T>(in[i].real()), static_cast<T>(in[i].imag())};
    in[i] = {static_cast<double>(data[i].re), static_cast<double>(data[i].im)};
  }
  Plan<T> plan(n, inverse);
  plan.run(data);
  const auto expected = fft_test_dft(in, inverse);
  double worst = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double dr = static_cast<double>(data[k].re) - static_cast<double>(expected[k].real());
    const double di = static_cast<double>(data[k].im) - static_cast<double>(expected[k].imag());
    worst = std::max(worst, std::hypot(dr, di));
  }
  // Relative to the size of a typical output, sqrt(n) for unit inputs.
  return worst / std::sqrt(static_cast<double>(n));
}

// Lengths covering each kind of stage and their mixtures: the resampler's
// 2 × 441 and 2 × 160 blocks, the feature transform's 512, odd primes that take
// the general odd path, and the trivial lengths.
TEST(MixedRadixFft, MatchesTheDefinitionForEveryKindOfLength) {
  for (const std::size_t n : {1u,  2u,  3u,  4u,  5u,  6u,   7u,   8u,   9u,   11u,  12u,
                              13u, 16u, 30u, 49u, 60u, 320u, 441u, 512u, 882u, 1000u}) {
    for (const bool inverse : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << (inverse ? " inverse" : " forward"));
      EXPECT_LT(fft_test_worst_error<double>(n, inverse), 1e-14);
      EXPECT_LT(fft_test_worst_error<float>(n, inverse), 3e-6);
    }
  }
}

TEST(MixedRadixFft, ForwardThenInverseGivesNTimesTheInput) {
  const std::size_t n = 882;
  Plan<double> forward(n, false);
  Plan<double> inverse(n, true);
  std::vector<Complex<double>> data(n);
  for (std::size_t i = 0; i < n; ++i) data[i] = {std::sin(0.1 * static_cast<double>(i)), 0.25};
  const auto original = data;
  forward.run(data);
  inverse.run(data);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(data[i].re / static_cast<double>(n), original[i].re, 1e-13) << i;
    EXPECT_NEAR(data[i].im / static_cast<double>(n), original[i].im, 1e-13) << i;
  }
}

// lane_count transforms of random points, each lane with its own values.
template <class T>
std::vector<Lanes<T>> fft_test_batch(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<T> value(-1, 1);
  std::vector<Lanes<T>> batch(n);
  for (Lanes<T>& point : batch) {
    for (std::size_t lane = 0; lane < lane_count<T>; ++lane) {
      point.re[lane] = value(gen);
      point.im[lane] = value(gen);
    }
  }
  return batch;
}

template <class T>
bool fft_test_same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every lane of a batch equals that transform run alone, bit for bit, on both
// the processor's best passes and the portable ones; the lengths cover each
// kind of stage (the general odd radix included) and the callers' lengths.
template <class T>
void fft_test_lanes_match_single_runs() {
  for (const std::size_t n : {1u, 2u, 3u, 4u, 8u, 11u, 13u, 30u, 49u, 320u, 512u, 882u}) {
    for (const bool inverse : {false, true}) {
      for (const Isa isa : {Isa::portable, best_isa()}) {
        SCOPED_TRACE(::testing::Message() << "n " << n << (inverse ? " inverse" : " forward")
                                          << (isa == Isa::avx2 ? " avx2" : " portable"));
        std::vector<Lanes<T>> batch = fft_test_batch<T>(n, static_cast<unsigned>(n));
        const std::vector<Lanes<T>> input = batch;
        Plan<T> plan(n, inverse);
        plan.run_lanes(batch, isa);
        for (std::size_t lane = 0; lane < lane_count<T>; ++lane) {
          std::vector<Complex<T>> single(n);
          for (std::size_t i = 0; i < n; ++i) single[i] = {input[i].re[lane], input[i].im[lane]};
          plan.run(single);
          std::size_t differing = 0;
          for (std::size_t i = 0; i < n; ++i) {
            if (!fft_test_same_bits<T>(single[i].re, batch[i].re[lane]) ||
                !fft_test_same_bits<T>(single[i].im, batch[i].im[lane])) {
              ++differing;
            }
          }
          EXPECT_EQ(differing, 0u) << "lane " << lane;
        }
      }
    }
  }
}

TEST(MixedRadixFft, EachLaneOfABatchEqualsItsSingleRun) {
  fft_test_lanes_match_single_runs<float>();
  fft_test_lanes_match_single_runs<double>();
}

// The AVX2 passes against the portable ones on the same batches: identical
// results, since neither contracts a multiply and an add.
template <class T>
void fft_test_avx2_matches_portable() {
  for (const std::size_t n : {5u, 7u, 16u, 60u, 441u, 512u, 882u, 1000u}) {
    for (const bool inverse : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << (inverse ? " inverse" : " forward"));
      std::vector<Lanes<T>> avx2 = fft_test_batch<T>(n, static_cast<unsigned>(n) + 7);
      std::vector<Lanes<T>> portable = avx2;
      Plan<T> plan(n, inverse);
      plan.run_lanes(avx2, Isa::avx2);
      plan.run_lanes(portable, Isa::portable);
      std::size_t differing = 0;
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t lane = 0; lane < lane_count<T>; ++lane) {
          if (!fft_test_same_bits<T>(avx2[i].re[lane], portable[i].re[lane]) ||
              !fft_test_same_bits<T>(avx2[i].im[lane], portable[i].im[lane])) {
            ++differing;
          }
        }
      }
      EXPECT_EQ(differing, 0u);
    }
  }
}

// Leaving the result where the last pass wrote it gives the same values as
// the in-place run, for an odd number of stages (512: 4·4·4·4·2, 882) and an
// even one (320: 4·4·4·5), whichever buffer holds them.
TEST(MixedRadixFft, ResultLeftInEitherBufferEqualsTheInPlaceRun) {
  for (const std::size_t n : {320u, 512u, 882u}) {
    for (const Isa isa : {Isa::portable, best_isa()}) {
      SCOPED_TRACE(::testing::Message() << "n " << n);
      std::vector<Lanes<float>> in_place = fft_test_batch<float>(n, 3);
      std::vector<Lanes<float>> anywhere = in_place;
      Plan<float> plan(n, false);
      plan.run_lanes(in_place, isa);
      const std::span<const Lanes<float>> result = plan.run_lanes_anywhere(anywhere, isa);
      ASSERT_EQ(result.size(), n);
      std::size_t differing = 0;
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t lane = 0; lane < lane_count<float>; ++lane) {
          if (!fft_test_same_bits<float>(result[i].re[lane], in_place[i].re[lane]) ||
              !fft_test_same_bits<float>(result[i].im[lane], in_place[i].im[lane])) {
            ++differing;
          }
        }
      }
      EXPECT_EQ(differing, 0u);
    }
  }
}

TEST(MixedRadixFft, Avx2PassesMatchThePortableOnes) {
  if (best_isa() != Isa::avx2) GTEST_SKIP() << "this processor has no AVX2";
  fft_test_avx2_matches_portable<float>();
  fft_test_avx2_matches_portable<double>();
}

}  // namespace
}  // namespace speaker_verification::fft
