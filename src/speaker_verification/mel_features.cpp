// Built with -ffp-contract=off (see CMakeLists.txt): the features must not
// depend on whether the compiler fuses a multiply and an add.
#include "speaker_verification/mel_features.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "speaker_verification/real_power.h"

namespace speaker_verification::features {
namespace {

constexpr std::uint64_t lcg_multiplier = 6364136223846793005ULL;
constexpr std::uint64_t lcg_increment = 1442695040888963407ULL;
constexpr std::uint64_t dither_seed = 42;

// The transform and the filter energies run in double precision and are
// rounded to single precision once, before the logarithm: the features take
// the logarithm of every bin's power and then standardise each mel bin over
// the clip, which magnifies the error floor of a single-precision transform
// (about 1e-7 of the loudest bin) in the quiet bins of a tone or of silence, and
// in any bin that barely changes over the clip.

// Single-precision cos and ln, rounded once from the double result, so that
// they do not depend on the accuracy of the C library's float functions.
float rounded_cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float rounded_log(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }

float mel_of(float hz) { return 2595.0f * std::log10(hz / 700.0f + 1.0f); }

float hz_of(float mel) { return (std::pow(10.0f, mel / 2595.0f) - 1.0f) * 700.0f; }

// A triangular filter: its first bin with a weight and the weights from there.
struct Filter {
  std::size_t first = 0;
  std::vector<double> weights;
};

// Filter j over bins 0 .. n_fft / 2, only the bins that weigh something (the
// others add nothing to its energy).
std::vector<Filter> filterbank(const MelConfig& config) {
  const std::vector<std::size_t> edges = filter_edges(config);
  const std::size_t bins = config.n_fft / 2 + 1;
  std::vector<Filter> bank(config.n_mels);
  for (std::size_t j = 0; j < config.n_mels; ++j) {
    const std::size_t l = edges[j];
    const std::size_t c = edges[j + 1];
    const std::size_t r = edges[j + 2];
    std::vector<float> row(bins, 0.0f);
    for (std::size_t k = l; k < c && k < bins; ++k) {
      row[k] = static_cast<float>(k - l) / static_cast<float>(c - l);
    }
    for (std::size_t k = c; k < r && k < bins; ++k) {
      row[k] = static_cast<float>(r - k) / static_cast<float>(r - c);
    }
    std::size_t first = bins;
    std::size_t last = 0;
    for (std::size_t k = 0; k < bins; ++k) {
      if (row[k] != 0.0f) {
        first = std::min(first, k);
        last = k + 1;
      }
    }
    if (first < last) {
      bank[j].first = first;
      bank[j].weights.assign(row.begin() + static_cast<std::ptrdiff_t>(first),
                             row.begin() + static_cast<std::ptrdiff_t>(last));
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
  // Dither (noise in [-dither, 0) from a generator seeded afresh on every
  // call), then pre-emphasis against the previous dithered sample.
  std::vector<float> y(samples.begin(), samples.end());
  if (config.dither > 0.0f) {
    // The generator's draws in order, made by four interleaved copies of it
    // that each take four steps at once (s -> a⁴s + c(a³ + a² + a + 1), exact
    // modulo 2^64), so the draws do not wait on one another.
    constexpr std::uint64_t a2 = lcg_multiplier * lcg_multiplier;
    constexpr std::uint64_t c2 = lcg_increment * lcg_multiplier + lcg_increment;
    constexpr std::uint64_t a4 = a2 * a2;
    constexpr std::uint64_t c4 = c2 * a2 + c2;
    std::array<std::uint64_t, 4> states{};
    std::uint64_t state = dither_seed;
    for (std::uint64_t& s : states) {
      state = state * lcg_multiplier + lcg_increment;
      s = state;
    }
    auto dither = [&](std::size_t i, std::uint64_t drawn) {
      // 31 bits: exact in a signed 32-bit integer, the cheaper conversion.
      const auto r = static_cast<float>(static_cast<std::int32_t>(drawn >> 33));
      const float unit = r * 4.656612873077392578125e-10f;  // 2^-31
      y[i] = (unit + -1.0f) * config.dither + samples[i];
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      for (std::size_t k = 0; k < 4; ++k) {
        dither(i + k, states[k]);
        states[k] = states[k] * a4 + c4;
      }
    }
    for (std::size_t k = 0; i < n; ++i, ++k) dither(i, states[k]);
  }
  // In place from the end, so each sample still sees its dithered predecessor.
  if (config.preemph > 0.0f) {
    for (std::size_t i = n - 1; i > 0; --i) y[i] = y[i] - config.preemph * y[i - 1];
  }
  std::vector<float> window(config.n_fft, 0.0f);
  for (std::size_t i = 0; i < config.win_length && i < config.n_fft; ++i) {
    const float phase =
        static_cast<float>(i) * 6.2831855f / static_cast<float>(config.win_length - 1);
    window[i] = 0.5f * (1.0f - rounded_cos(phase));
  }
  // The window's non-zero part: the rest of each frame contributes nothing.
  const std::size_t used = std::min(config.win_length, config.n_fft);
  const std::vector<Filter> bank = filterbank(config);
  const std::size_t frames = (n - config.n_fft) / config.hop_length + 1;
  const std::size_t n_fft = config.n_fft;

  fft::RealPowerBatch spectra(n_fft);
  std::vector<fft::Band> bands;
  for (const Filter& filter : bank) {
    bands.push_back(
        {.first = filter.first, .size = filter.weights.size(), .weights = filter.weights.data()});
  }
  std::vector<fft::Lanes<double>> energies(config.n_mels);
  std::vector<std::vector<float>> features(frames, std::vector<float>(config.n_mels));
  constexpr std::size_t per_batch = fft::RealPowerBatch::batch_frames;
  for (std::size_t t0 = 0; t0 < frames; t0 += per_batch) {
    const std::size_t count = std::min(per_batch, frames - t0);
    // A whole batch writes the first `used` points of every frame itself.
    if (count == per_batch) {
      spectra.clear_from(used);
    } else {
      spectra.clear();
    }
    for (std::size_t f = 0; f < count; ++f) {
      const float* a = y.data() + (t0 + f) * config.hop_length;
      spectra.fill(f, used, [&](std::size_t i) { return static_cast<double>(a[i] * window[i]); });
    }
    spectra.run();
    // The filters' energies, each frame's sum in bin order.
    spectra.band_energies(bands, energies);
    for (std::size_t f = 0; f < count; ++f) {
      float* row = features[t0 + f].data();
      const std::size_t lane = f / 2;
      for (std::size_t j = 0; j < config.n_mels; ++j) {
        const double energy = f % 2 == 0 ? energies[j].re[lane] : energies[j].im[lane];
        row[j] = rounded_log(static_cast<float>(energy) + config.log_eps);
      }
    }
  }
  // Per-bin standardisation over this call's frames. The sums are kept in
  // double: a bin that is constant over the call (a filter with no weight, or
  // silence in its band) then has a mean equal to its values and comes out as
  // zeros, where single-precision sums would leave rounding noise scaled to ±1.
  // Frame by frame, all bins at once: each bin's sums still add its frames in
  // time order.
  const auto count = static_cast<double>(frames);
  const std::size_t mels = config.n_mels;
  std::vector<double> sums(mels, 0.0);
  for (const std::vector<float>& frame : features) {
    for (std::size_t j = 0; j < mels; ++j) sums[j] += frame[j];
  }
  std::vector<float> means(mels);
  for (std::size_t j = 0; j < mels; ++j) means[j] = static_cast<float>(sums[j] / count);
  std::fill(sums.begin(), sums.end(), 0.0);
  for (const std::vector<float>& frame : features) {
    for (std::size_t j = 0; j < mels; ++j) {
      const double d = static_cast<double>(frame[j] - means[j]);
      sums[j] += d * d;
    }
  }
  std::vector<float> std_devs(mels);
  for (std::size_t j = 0; j < mels; ++j) {
    std_devs[j] = std::max(static_cast<float>(std::sqrt(sums[j] / count)), 1e-10f);
  }
  for (std::vector<float>& frame : features) {
    for (std::size_t j = 0; j < mels; ++j) frame[j] = (frame[j] - means[j]) / std_devs[j];
  }
  if (config.pad_to > 0 && frames % config.pad_to != 0) {
    const std::size_t extra = config.pad_to - frames % config.pad_to;
    features.resize(frames + extra, std::vector<float>(config.n_mels, 0.0f));
  }
  return features;
}

}  // namespace speaker_verification::features
