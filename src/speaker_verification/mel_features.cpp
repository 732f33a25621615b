// Built with -ffp-contract=off (see CMakeLists.txt): the features must not
// depend on whether the compiler fuses a multiply and an add.
#include "speaker_verification/mel_features.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <utility>

#include "speaker_verification/detail/mel_avx2.h"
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

// What the features of one configuration take besides the samples: the
// window, the filters as bands, and a batch of transforms to run them in.
struct Tables {
  explicit Tables(const MelConfig& c) : config(c), bank(filterbank(c)), spectra(c.n_fft) {
    window.assign(c.n_fft, 0.0f);
    for (std::size_t i = 0; i < c.win_length && i < c.n_fft; ++i) {
      const float phase = static_cast<float>(i) * 6.2831855f / static_cast<float>(c.win_length - 1);
      window[i] = 0.5f * (1.0f - rounded_cos(phase));
    }
    for (const Filter& filter : bank) {
      bands.push_back(
          {.first = filter.first, .size = filter.weights.size(), .weights = filter.weights.data()});
    }
  }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  MelConfig config;
  // The window's non-zero part: the rest of each frame contributes nothing.
  std::size_t used = std::min(config.win_length, config.n_fft);
  std::vector<float> window;
  std::vector<Filter> bank;
  std::vector<fft::Band> bands;  // pointing into bank
  fft::RealPowerBatch spectra;
};

// The tables for `config`, kept per thread from the thread's last call (a
// batch of transforms is not shared between threads; its contents do not
// carry from one call to the next).
Tables& tables_for(const MelConfig& config) {
  thread_local std::unique_ptr<Tables> kept;
  if (!kept || !(kept->config == config)) kept = std::make_unique<Tables>(config);
  return *kept;
}

// The samples with dither added (noise in [-dither, 0) from a generator
// seeded afresh on every call) and pre-emphasis applied against the previous
// dithered sample (0 before the first), in one pass.
std::unique_ptr<float[]> conditioned(std::span<const float> samples, const MelConfig& config) {
  const std::size_t n = samples.size();
  auto y = std::make_unique_for_overwrite<float[]>(n);
  const float preemph = config.preemph > 0.0f ? config.preemph : 0.0f;
  const bool emphasis = preemph > 0.0f;
  // The generator's draws in order, made by four interleaved copies of it
  // (copy k draws for samples k, k + 4, ...) that each take four steps at
  // once (s -> a⁴s + c(a³ + a² + a + 1), exact modulo 2^64), so the draws do
  // not wait on one another.
  constexpr std::uint64_t a2 = lcg_multiplier * lcg_multiplier;
  constexpr std::uint64_t c2 = lcg_increment * lcg_multiplier + lcg_increment;
  constexpr std::uint64_t a4 = a2 * a2;
  constexpr std::uint64_t c4 = c2 * a2 + c2;
  std::uint64_t states[4];
  std::uint64_t state = dither_seed;
  for (std::uint64_t& s : states) {
    state = state * lcg_multiplier + lcg_increment;
    s = state;
  }
  if (fft::best_isa() == fft::Isa::avx2) {
    detail::condition_avx2(samples.data(), n, config.dither, preemph, states, a4, c4, y.get());
    return y;
  }
  // Sample i from its dithered value d and the previous one's.
  float previous = 0.0f;
  auto emit = [&](std::size_t i, float d) {
    y[i] = emphasis ? d - preemph * previous : d;
    previous = d;
  };
  if (config.dither <= 0.0f) {
    for (std::size_t i = 0; i < n; ++i) emit(i, samples[i]);
    return y;
  }
  auto dithered = [&](std::size_t i, std::uint64_t drawn) {
    // 31 bits: exact in a signed 32-bit integer, the cheaper conversion.
    const auto r = static_cast<float>(static_cast<std::int32_t>(drawn >> 33));
    const float unit = r * 4.656612873077392578125e-10f;  // 2^-31
    return (unit + -1.0f) * config.dither + samples[i];
  };
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      emit(i + k, dithered(i + k, states[k]));
      states[k] = states[k] * a4 + c4;
    }
  }
  for (std::size_t k = 0; i < n; ++i, ++k) emit(i, dithered(i, states[k]));
  return y;
}

// Band m's value of frames 0 .. 7 of a batch at out[m * stride + f].
void log_energies(const fft::Lanes<double>* energies, std::size_t count, float eps, float* out,
                  std::size_t stride) {
  if (fft::best_isa() == fft::Isa::avx2) {
    detail::log_energies_avx2(energies, count, eps, out, stride);
    return;
  }
  for (std::size_t m = 0; m < count; ++m) {
    for (std::size_t f = 0; f < fft::RealPowerBatch::batch_frames; ++f) {
      const double energy = f % 2 == 0 ? energies[m].re[f / 2] : energies[m].im[f / 2];
      out[m * stride + f] = rounded_log(static_cast<float>(energy) + eps);
    }
  }
}

// sums[j] = Σ_t (row_j[t] − means[j])² over t < frames, in double and in time
// order, the rows `stride` apart. Eight bins at a time, so that their sums
// proceed side by side rather than each waiting on its last addition.
void squared_deviations(const float* values, std::size_t stride, std::size_t frames,
                        std::span<const float> means, std::span<double> sums) {
  constexpr std::size_t side = 8;
  const std::size_t bins = means.size();
  std::size_t j0 = 0;
  for (; j0 + side <= bins; j0 += side) {
    std::array<double, side> acc{};
    for (std::size_t t = 0; t < frames; ++t) {
      for (std::size_t b = 0; b < side; ++b) {
        const double d = static_cast<double>(values[(j0 + b) * stride + t] - means[j0 + b]);
        acc[b] += d * d;
      }
    }
    std::copy(acc.begin(), acc.end(), sums.begin() + static_cast<std::ptrdiff_t>(j0));
  }
  for (std::size_t j = j0; j < bins; ++j) {
    double acc = 0.0;
    for (std::size_t t = 0; t < frames; ++t) {
      const double d = static_cast<double>(values[j * stride + t] - means[j]);
      acc += d * d;
    }
    sums[j] = acc;
  }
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

Result<MelTensor> extract_mel_tensor(std::span<const float> samples, const MelConfig& config) {
  const std::size_t n = samples.size();
  if (n < config.n_fft || config.n_fft == 0) {
    return error("Audio too short for feature extraction");
  }
  if (!std::has_single_bit(config.n_fft)) return error("n_fft must be a power of two");
  const std::unique_ptr<float[]> y = conditioned(samples, config);
  Tables& tables = tables_for(config);
  const std::size_t used = tables.used;
  const std::vector<float>& window = tables.window;
  const std::vector<fft::Band>& bands = tables.bands;
  fft::RealPowerBatch& spectra = tables.spectra;
  const std::size_t frames = (n - config.n_fft) / config.hop_length + 1;
  const std::size_t mels = config.n_mels;
  std::size_t padded = frames;
  if (config.pad_to > 0 && frames % config.pad_to != 0) {
    padded += config.pad_to - frames % config.pad_to;
  }
  MelTensor out{.n_mels = mels, .frames = padded, .values = std::vector<float>(mels * padded)};
  float* const values = out.values.data();

  std::vector<fft::Lanes<double>> energies(mels);
  constexpr std::size_t per_batch = fft::RealPowerBatch::batch_frames;
  // A batch near the end whose eight columns do not all fit in a row goes
  // through here first.
  std::vector<float> staging(mels * per_batch);
  // Each bin's sum over the frames, in time order, in double: a bin that is
  // constant over the call (a filter with no weight, or silence in its band)
  // then has a mean equal to its values and comes out as zeros, where
  // single-precision sums would leave rounding noise scaled to ±1.
  std::vector<double> sums(mels, 0.0);
  for (std::size_t t0 = 0; t0 < frames; t0 += per_batch) {
    const std::size_t count = std::min(per_batch, frames - t0);
    std::array<const float*, per_batch> starts{};
    for (std::size_t f = 0; f < count; ++f) starts[f] = y.get() + (t0 + f) * config.hop_length;
    // The load writes the first `used` points of every frame itself.
    spectra.clear_from(used);
    spectra.load_windowed(std::span(starts).first(count), window.data(), used);
    spectra.run();
    // The filters' energies, each frame's sum in bin order.
    spectra.band_energies(bands, energies);
    const bool direct = t0 + per_batch <= padded;
    log_energies(energies.data(), mels, config.log_eps, direct ? values + t0 : staging.data(),
                 direct ? padded : per_batch);
    for (std::size_t j = 0; j < mels; ++j) {
      float* row = values + j * padded + t0;
      if (!direct) std::copy_n(staging.data() + j * per_batch, count, row);
      double sum = sums[j];
      for (std::size_t f = 0; f < count; ++f) sum += row[f];
      sums[j] = sum;
    }
  }
  // Per-bin standardisation over this call's frames.
  const auto total = static_cast<double>(frames);
  std::vector<float> means(mels);
  for (std::size_t j = 0; j < mels; ++j) means[j] = static_cast<float>(sums[j] / total);
  squared_deviations(values, padded, frames, means, sums);
  for (std::size_t j = 0; j < mels; ++j) {
    const float std_dev = std::max(static_cast<float>(std::sqrt(sums[j] / total)), 1e-10f);
    float* row = values + j * padded;
    for (std::size_t t = 0; t < frames; ++t) row[t] = (row[t] - means[j]) / std_dev;
    std::fill(row + frames, row + padded, 0.0f);
  }
  return out;
}

Result<std::vector<std::vector<float>>> extract_mel_features(std::span<const float> samples,
                                                             const MelConfig& config) {
  BV_ASSIGN_OR_RETURN(MelTensor tensor, extract_mel_tensor(samples, config));
  std::vector<std::vector<float>> features(tensor.frames, std::vector<float>(tensor.n_mels));
  for (std::size_t j = 0; j < tensor.n_mels; ++j) {
    const float* row = tensor.values.data() + j * tensor.frames;
    for (std::size_t t = 0; t < tensor.frames; ++t) features[t][j] = row[t];
  }
  return features;
}

}  // namespace speaker_verification::features
