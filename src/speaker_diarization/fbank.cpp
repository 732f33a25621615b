#include "speaker_diarization/fbank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "speaker_diarization/detail/power_spectrum.h"

namespace speaker_diarization::fbank {
namespace {

constexpr std::size_t power_bins = detail::spectrum_bins;
constexpr double lowest_mel = 31.748642;
constexpr double mel_step = 34.670238;
constexpr double bin_hz = 31.25;
constexpr double nyquist_hz = 8000.0;
constexpr double preemphasis = 0.97;
constexpr double energy_floor = std::numeric_limits<float>::epsilon();

using Pair = double __attribute__((vector_size(16)));  // one value of each of two frames

double mel(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }

std::array<double, frame_length> analysis_window(bool hamming) {
  std::array<double, frame_length> w{};
  for (std::size_t n = 0; n < frame_length; ++n) {
    const double a =
        2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(frame_length - 1);
    w[n] = hamming ? 0.54 - 0.46 * std::cos(a) : std::pow(0.5 - 0.5 * std::cos(a), 0.85);
  }
  return w;
}

// The 80 triangular filters as bands: filter m weighs the power bins
// [first[m], first[m] + size[m]) with weights[offset[m] ...].
struct FilterBands {
  std::array<std::size_t, mel_bins> first{};
  std::array<std::size_t, mel_bins> size{};
  std::array<std::size_t, mel_bins> offset{};
  std::vector<double> weights;
};

FilterBands filter_bank() {
  std::array<double, power_bins> bin_mel{};
  for (std::size_t k = 0; k < power_bins; ++k) bin_mel[k] = mel(static_cast<double>(k) * bin_hz);
  FilterBands bands;
  for (std::size_t m = 0; m < mel_bins; ++m) {
    const double left = lowest_mel + static_cast<double>(m) * mel_step;
    const double centre = lowest_mel + static_cast<double>(m + 1) * mel_step;
    const double right = lowest_mel + static_cast<double>(m + 2) * mel_step;
    bands.offset[m] = bands.weights.size();
    for (std::size_t k = 1; k < power_bins; ++k) {
      const double f = static_cast<double>(k) * bin_hz;
      if (!(f > 0.0 && f < nyquist_hz)) continue;
      const double m_f = bin_mel[k];
      if (!(left < m_f && m_f < right)) continue;
      if (bands.size[m] == 0) bands.first[m] = k;
      // The bins inside one triangle are contiguous.
      bands.weights.resize(bands.offset[m] + k - bands.first[m] + 1, 0.0);
      bands.weights[bands.offset[m] + k - bands.first[m]] =
          m_f <= centre ? (m_f - left) / (centre - left) : (right - m_f) / (right - centre);
      bands.size[m] = k - bands.first[m] + 1;
    }
  }
  return bands;
}

// The windows and the filters, made once per process and only read after.
struct Tables {
  std::array<double, frame_length> povey = analysis_window(false);
  std::array<double, frame_length> hamming = analysis_window(true);
  FilterBands bands = filter_bank();
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

// The frames are computed in double precision and handed out as 32-bit floats:
// in single precision the rounding of the time-domain steps alone moves a bin
// whose energy lies near the floor (a pure tone's far bins, quiet speech) by
// several 1e-4 in the log domain, so two correct implementations would disagree.
Result<std::vector<std::vector<float>>> compute_with(std::span<const float> samples, bool hamming) {
  if (samples.size() < frame_length) return error("audio too short for a single FBank frame");
  const std::size_t frames = (samples.size() - frame_length) / frame_shift + 1;
  const Tables& t = tables();
  const std::array<double, frame_length>& window = hamming ? t.hamming : t.povey;

  std::vector<double> logs(frames * mel_bins);
  // Frames go through the transform in pairs; an odd last frame goes twice.
  std::array<detail::RealFrame, 2> buffers{};  // the padding after 400 samples stays 0
  std::array<detail::PowerBins, 2> power{};
  for (std::size_t pair = 0; pair < frames; pair += 2) {
    const std::array<std::size_t, 2> index{pair, std::min(pair + 1, frames - 1)};
    const float* first = samples.data() + index[0] * frame_shift;
    const float* second = samples.data() + index[1] * frame_shift;
    // Each frame's sum in its own lane (the same additions in the same order
    // as one frame alone, two running at once).
    Pair sum{};
    for (std::size_t j = 0; j < frame_length; ++j) sum += Pair{first[j], second[j]};
    const Pair mean = sum / static_cast<double>(frame_length);
    for (std::size_t lane = 0; lane < 2; ++lane) {
      const float* frame = lane == 0 ? first : second;
      const double m = mean[lane];
      detail::RealFrame& buffer = buffers[lane];
      // Removing the mean, pre-emphasis (each sample less 0.97 of its
      // predecessor, the first less 0.97 of itself) and the window in one pass.
      double previous = frame[0] - m;
      buffer[0] = (previous - preemphasis * previous) * window[0];
      for (std::size_t j = 1; j < frame_length; ++j) {
        const double x = frame[j] - m;
        buffer[j] = (x - preemphasis * previous) * window[j];
        previous = x;
      }
    }
    detail::power_spectra(buffers[0], buffers[1], power[0], power[1]);
    double* out_first = logs.data() + index[0] * mel_bins;
    double* out_second = logs.data() + index[1] * mel_bins;
    for (std::size_t m = 0; m < mel_bins; ++m) {
      const double* w = t.bands.weights.data() + t.bands.offset[m];
      const double* p0 = power[0].data() + t.bands.first[m];
      const double* p1 = power[1].data() + t.bands.first[m];
      Pair e{};
      for (std::size_t j = 0; j < t.bands.size[m]; ++j) e += w[j] * Pair{p0[j], p1[j]};
      // An odd last frame is its own partner: both lanes hold its value.
      out_first[m] = std::log(std::max(e[0], energy_floor));
      if (out_second != out_first) out_second[m] = std::log(std::max(e[1], energy_floor));
    }
  }
  std::array<double, mel_bins> means{};
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t m = 0; m < mel_bins; ++m) means[m] += logs[i * mel_bins + m];
  }
  for (double& mean : means) mean /= static_cast<double>(frames);
  std::vector<std::vector<float>> out(frames, std::vector<float>(mel_bins));
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t m = 0; m < mel_bins; ++m) {
      out[i][m] = static_cast<float>(logs[i * mel_bins + m] - means[m]);
    }
  }
  return out;
}

}  // namespace speaker_diarization::fbank
