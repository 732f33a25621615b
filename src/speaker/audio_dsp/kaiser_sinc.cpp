#include "speaker/audio_dsp/kaiser_sinc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace speaker::audio_dsp::kaiser_sinc {
namespace {

constexpr std::size_t taps = 2 * half_taps + 1;

// Tap weights of one phase: as evaluated (for outputs near the input's ends,
// which use only some taps) and divided by their sum (for interior outputs).
struct Phase {
  std::array<double, 2 * half_taps + 1> weights{};
  std::array<double, 2 * half_taps + 1> normalised{};
  bool degenerate = false;  // the full weight sum is at most 1e-10 in magnitude
};

struct Table {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint64_t phases = 0;
  std::vector<Phase> weights;  // per phase, taps -12 ... +12
  // Fraction 1: where the exact position is a whole number but its double
  // product falls just below it, the formula's floor is one sample earlier.
  Phase weights_one{};
};

// One output from precomputed tap weights; `base` is floor(position).
float convolve(std::span<const float> samples, std::int64_t base, const Phase& phase) {
  const auto n = static_cast<std::int64_t>(samples.size());
  if (base >= half_taps && base + half_taps < n) {
    // Every tap inside the input: pre-normalised weights, four partial sums.
    if (phase.degenerate) return 0.0f;
    const float* first = samples.data() + (base - half_taps);
    std::array<double, 4> partial{};
    for (std::size_t t = 0; t + 4 <= taps; t += 4) {
      for (std::size_t j = 0; j < 4; ++j) {
        partial[j] += static_cast<double>(first[t + j]) * phase.normalised[t + j];
      }
    }
    const double sum = (partial[0] + partial[1]) + (partial[2] + partial[3]) +
                       static_cast<double>(first[taps - 1]) * phase.normalised[taps - 1];
    return static_cast<float>(std::clamp(sum, -1.0, 1.0));
  }
  const std::array<double, taps>& weights = phase.weights;
  double sum = 0.0;
  double norm = 0.0;
  for (int t = -half_taps; t <= half_taps; ++t) {
    const std::int64_t k = base + t;
    if (k < 0 || k >= n) continue;
    const double w = weights[static_cast<std::size_t>(t + half_taps)];
    sum += static_cast<double>(samples[static_cast<std::size_t>(k)]) * w;
    norm += w;
  }
  if (std::abs(norm) <= 1e-10) return 0.0f;
  return static_cast<float>(std::clamp(sum / norm, -1.0, 1.0));
}

Phase phase_weights(double fraction, double cut) {
  Phase phase;
  double norm = 0.0;
  for (int t = -half_taps; t <= half_taps; ++t) {
    const double w = weight(static_cast<double>(t) - fraction, cut);
    phase.weights[static_cast<std::size_t>(t + half_taps)] = w;
    norm += w;
  }
  phase.degenerate = std::abs(norm) <= 1e-10;
  for (std::size_t t = 0; t < taps; ++t) {
    phase.normalised[t] = phase.degenerate ? 0.0 : phase.weights[t] / norm;
  }
  return phase;
}

const Table* table_for(std::uint32_t from, std::uint32_t to) {
  thread_local Table table;
  if (table.from == from && table.to == to) return &table;
  const std::uint64_t phases = to / std::gcd(from, to);
  if (phases > max_table_phases) return nullptr;
  table.from = from;
  table.to = to;
  table.phases = phases;
  table.weights.clear();
  const double cut = cutoff(from, to);
  // Phase j holds the outputs whose position i·from/to has the fraction
  // j/phases: (i·from mod to) is a multiple of gcd(from, to) = to/phases.
  const std::uint64_t step = to / phases;
  for (std::uint64_t j = 0; j < phases; ++j) {
    table.weights.push_back(
        phase_weights(static_cast<double>(j * step) / static_cast<double>(to), cut));
  }
  table.weights_one = phase_weights(1.0, cut);
  return &table;
}

}  // namespace

double i0(double x) {
  const double ax = std::abs(x);
  if (ax < 3.75) {
    const double y = (x / 3.75) * (x / 3.75);
    return 1.0 + y * (3.5156229 +
                      y * (3.0899424 +
                           y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
  }
  const double y = 3.75 / ax;
  return std::exp(ax) / std::sqrt(ax) *
         (0.39894228 +
          y * (0.01328592 +
               y * (0.00225319 +
                    y * (-0.00157565 +
                         y * (0.00916281 +
                              y * (-0.02057706 +
                                   y * (0.02635537 + y * (-0.01647633 + y * 0.00392377))))))));
}

double cutoff(std::uint32_t from, std::uint32_t to) {
  if (to < from) return 0.5 * 0.9 * static_cast<double>(to) / static_cast<double>(from);
  return 0.45;
}

double weight(double d, double cut) {
  double sinc = 1.0;
  if (std::abs(d) >= 1e-10) {
    const double x = d * std::numbers::pi * cut;
    sinc = std::sin(2.0 * x) / (2.0 * x);
  }
  const double u = d / window_half_width;
  if (std::abs(u) > 1.0) return 0.0;
  return sinc * (i0(window_beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0_of_beta);
}

void resample(std::span<const float> samples, std::uint32_t from, std::uint32_t to,
              std::span<float> out) {
  const Table* table = table_for(from, to);
  if (table == nullptr) {
    resample_direct(samples, from, to, out);
    return;
  }
  const double ratio = static_cast<double>(from) / static_cast<double>(to);
  // Position i·from/to kept as a whole part and a phase, stepped per output
  // without divisions: each output moves from/to samples on.
  const std::uint64_t whole_step = from / to;
  const std::uint64_t phase_step = (from % to) / (to / table->phases);
  std::int64_t base = 0;
  std::uint64_t phase = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (phase == 0) {
      const auto rounded_base =
          static_cast<std::int64_t>(std::floor(static_cast<double>(i) * ratio));
      out[i] = rounded_base < base ? convolve(samples, rounded_base, table->weights_one)
                                   : convolve(samples, base, table->weights[0]);
    } else {
      out[i] = convolve(samples, base, table->weights[phase]);
    }
    base += static_cast<std::int64_t>(whole_step);
    phase += phase_step;
    if (phase >= table->phases) {
      phase -= table->phases;
      ++base;
    }
  }
}

void resample_direct(std::span<const float> samples, std::uint32_t from, std::uint32_t to,
                     std::span<float> out) {
  const double ratio = static_cast<double>(from) / static_cast<double>(to);
  const double cut = cutoff(from, to);
  const auto n = static_cast<std::int64_t>(samples.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double position = static_cast<double>(i) * ratio;
    const auto base = static_cast<std::int64_t>(std::floor(position));
    double sum = 0.0;
    double norm = 0.0;
    for (int t = -half_taps; t <= half_taps; ++t) {
      const std::int64_t k = base + t;
      if (k < 0 || k >= n) continue;
      const double w = weight(static_cast<double>(k) - position, cut);
      sum += static_cast<double>(samples[static_cast<std::size_t>(k)]) * w;
      norm += w;
    }
    out[i] = std::abs(norm) <= 1e-10 ? 0.0f : static_cast<float>(std::clamp(sum / norm, -1.0, 1.0));
  }
}

}  // namespace speaker::audio_dsp::kaiser_sinc
