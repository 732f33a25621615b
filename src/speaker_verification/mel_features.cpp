// Built with -ffp-contract=off (see CMakeLists.txt): the features must not
// depend on whether the compiler fuses a multiply and an add.
#include "speaker_verification/mel_features.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

namespace speaker_verification::features {
namespace {

constexpr std::uint64_t lcg_multiplier = 6364136223846793005ULL;
constexpr std::uint64_t lcg_increment = 1442695040888963407ULL;
constexpr std::uint64_t dither_seed = 42;

// An in-place radix-2 forward FFT without scaling, in double precision. The
// features take the logarithm of every bin's power and then standardise each
// mel bin over the clip, which magnifies the error floor of a single-precision
// transform (about 1e-7 of the loudest bin) in the quiet bins of a tone or of
// silence, and in any bin that barely changes over the clip; the transform and
// the filter energies therefore run in double and are rounded to single
// precision once, before the logarithm.
class Fft {
 public:
  explicit Fft(std::size_t n) : n_(n), twiddles_(n / 2) {
    for (std::size_t k = 0; k < n / 2; ++k) {
      const double phase =
          -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
      twiddles_[k] = {std::cos(phase), std::sin(phase)};
    }
  }

  void forward(std::vector<std::complex<double>>& a) const {
    for (std::size_t i = 1, j = 0; i < n_; ++i) {
      std::size_t bit = n_ >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n_; len <<= 1) {
      const std::size_t step = n_ / len;
      for (std::size_t i = 0; i < n_; i += len) {
        for (std::size_t k = 0; k < len / 2; ++k) {
          const std::complex<double> u = a[i + k];
          const std::complex<double> v = a[i + k + len / 2] * twiddles_[k * step];
          a[i + k] = u + v;
          a[i + k + len / 2] = u - v;
        }
      }
    }
  }

 private:
  std::size_t n_;
  std::vector<std::complex<double>> twiddles_;
};

// Single-precision cos and ln, rounded once from the double result, so that
// they do not depend on the accuracy of the C library's float functions.
float rounded_cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float rounded_log(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }

float mel_of(float hz) { return 2595.0f * std::log10(hz / 700.0f + 1.0f); }

float hz_of(float mel) { return (std::pow(10.0f, mel / 2595.0f) - 1.0f) * 700.0f; }

// filter j's weights over bins 0 .. n_fft / 2.
std::vector<std::vector<float>> filterbank(const MelConfig& config) {
  const std::vector<std::size_t> edges = filter_edges(config);
  const std::size_t bins = config.n_fft / 2 + 1;
  std::vector<std::vector<float>> bank(config.n_mels, std::vector<float>(bins, 0.0f));
  for (std::size_t j = 0; j < config.n_mels; ++j) {
    const std::size_t l = edges[j];
    const std::size_t c = edges[j + 1];
    const std::size_t r = edges[j + 2];
    for (std::size_t k = l; k < c && k < bins; ++k) {
      bank[j][k] = static_cast<float>(k - l) / static_cast<float>(c - l);
    }
    for (std::size_t k = c; k < r && k < bins; ++k) {
      bank[j][k] = static_cast<float>(r - k) / static_cast<float>(r - c);
    }
  }
  return bank;
}

}  // namespace

MelConfig titanet_config() {
  return MelConfig{.n_fft = 512,
                   .hop_length = 160,
                   .win_length = 400,
                   .n_mels = 80,
                   .pad_to = 16,
                   .sample_rate = 16000,
                   .f_min = 0.0f,
                   .f_max = 8000.0f,
                   .dither = std::bit_cast<float>(0x3727C5ACu),
                   .preemph = 0.97f,
                   .log_eps = std::bit_cast<float>(0x33800000u)};
}

std::uint64_t first_dither_draw() { return (dither_seed * lcg_multiplier + lcg_increment) >> 33; }

std::vector<std::size_t> filter_edges(const MelConfig& config) {
  const float mel_min = mel_of(config.f_min);
  const float mel_max = mel_of(config.f_max);
  const std::size_t points = config.n_mels + 2;
  std::vector<std::size_t> edges(points);
  for (std::size_t i = 0; i < points; ++i) {
    const float m = mel_min + static_cast<float>(i) * (mel_max - mel_min) /
                                  static_cast<float>(config.n_mels + 1);
    const float hz = hz_of(m);
    const float bin = std::floor(hz * static_cast<float>(config.n_fft + 1) /
                                 static_cast<float>(config.sample_rate));
    edges[i] = bin > 0.0f ? static_cast<std::size_t>(bin) : 0;
  }
  return edges;
}

Result<std::vector<std::vector<float>>> extract_mel_features(std::span<const float> samples,
                                                             const MelConfig& config) {
  const std::size_t n = samples.size();
  if (n < config.n_fft || config.n_fft == 0) {
    return error("Audio too short for feature extraction");
  }
  if (!std::has_single_bit(config.n_fft)) return error("n_fft must be a power of two");
  // Dither: noise in [-dither, 0) from a generator seeded afresh on every call.
  std::vector<float> x(samples.begin(), samples.end());
  if (config.dither > 0.0f) {
    std::uint64_t s = dither_seed;
    for (std::size_t i = 0; i < n; ++i) {
      s = s * lcg_multiplier + lcg_increment;
      const auto r = static_cast<float>(s >> 33);
      const float unit = r * 4.656612873077392578125e-10f;  // 2^-31
      x[i] = (unit + -1.0f) * config.dither + samples[i];
    }
  }
  // Pre-emphasis against the previous dithered sample.
  std::vector<float> y(x);
  if (config.preemph > 0.0f) {
    for (std::size_t i = 1; i < n; ++i) y[i] = x[i] - config.preemph * x[i - 1];
  }
  std::vector<float> window(config.n_fft, 0.0f);
  for (std::size_t i = 0; i < config.win_length && i < config.n_fft; ++i) {
    const float phase =
        static_cast<float>(i) * 6.2831855f / static_cast<float>(config.win_length - 1);
    window[i] = 0.5f * (1.0f - rounded_cos(phase));
  }
  const std::vector<std::vector<float>> bank = filterbank(config);
  const std::size_t bins = config.n_fft / 2 + 1;
  const std::size_t frames = (n - config.n_fft) / config.hop_length + 1;

  const Fft fft(config.n_fft);
  std::vector<std::complex<double>> spectrum(config.n_fft);
  std::vector<double> power(bins);
  std::vector<std::vector<float>> features(frames, std::vector<float>(config.n_mels));
  for (std::size_t t = 0; t < frames; ++t) {
    const std::size_t start = t * config.hop_length;
    for (std::size_t i = 0; i < config.n_fft; ++i) {
      spectrum[i] = {static_cast<double>(y[start + i] * window[i]), 0.0};
    }
    fft.forward(spectrum);
    for (std::size_t k = 0; k < bins; ++k) power[k] = std::norm(spectrum[k]);
    for (std::size_t j = 0; j < config.n_mels; ++j) {
      double energy = 0.0;
      for (std::size_t k = 0; k < bins; ++k) energy += static_cast<double>(bank[j][k]) * power[k];
      features[t][j] = rounded_log(static_cast<float>(energy) + config.log_eps);
    }
  }
  // Per-bin standardisation over this call's frames. The sums are kept in
  // double: a bin that is constant over the call (a filter with no weight, or
  // silence in its band) then has a mean equal to its values and comes out as
  // zeros, where single-precision sums would leave rounding noise scaled to ±1.
  const auto count = static_cast<double>(frames);
  for (std::size_t j = 0; j < config.n_mels; ++j) {
    double sum = 0.0;
    for (std::size_t t = 0; t < frames; ++t) sum += features[t][j];
    const auto mean = static_cast<float>(sum / count);
    double squares = 0.0;
    for (std::size_t t = 0; t < frames; ++t) {
      const double d = static_cast<double>(features[t][j] - mean);
      squares += d * d;
    }
    const float std_dev = std::max(static_cast<float>(std::sqrt(squares / count)), 1e-10f);
    for (std::size_t t = 0; t < frames; ++t) features[t][j] = (features[t][j] - mean) / std_dev;
  }
  if (config.pad_to > 0 && frames % config.pad_to != 0) {
    const std::size_t extra = config.pad_to - frames % config.pad_to;
    features.resize(frames + extra, std::vector<float>(config.n_mels, 0.0f));
  }
  return features;
}

}  // namespace speaker_verification::features
