#include "speaker_diarization/fbank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <kissfft/kissfft.hh>
#include <limits>
#include <numbers>

namespace speaker_diarization::fbank {
namespace {

constexpr std::size_t fft_size = 512;
constexpr std::size_t power_bins = fft_size / 2 + 1;
constexpr double lowest_mel = 31.748642;
constexpr double mel_step = 34.670238;
constexpr double bin_hz = 31.25;
constexpr double nyquist_hz = 8000.0;
constexpr double preemphasis = 0.97;
constexpr double energy_floor = std::numeric_limits<float>::epsilon();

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

// One triangular filter: its weights over the power bins [first, first + size).
struct Filter {
  std::size_t first = 0;
  std::vector<double> weights;
};

std::vector<Filter> filter_bank() {
  std::array<double, power_bins> bin_mel{};
  for (std::size_t k = 0; k < power_bins; ++k) bin_mel[k] = mel(static_cast<double>(k) * bin_hz);
  std::vector<Filter> filters(mel_bins);
  for (std::size_t m = 0; m < mel_bins; ++m) {
    const double left = lowest_mel + static_cast<double>(m) * mel_step;
    const double centre = lowest_mel + static_cast<double>(m + 1) * mel_step;
    const double right = lowest_mel + static_cast<double>(m + 2) * mel_step;
    Filter& filter = filters[m];
    for (std::size_t k = 1; k < power_bins; ++k) {
      const double f = static_cast<double>(k) * bin_hz;
      if (!(f > 0.0 && f < nyquist_hz)) continue;
      const double m_f = bin_mel[k];
      if (!(left < m_f && m_f < right)) continue;
      if (filter.weights.empty()) filter.first = k;
      // The bins inside one triangle are contiguous.
      filter.weights.resize(k - filter.first + 1, 0.0);
      filter.weights[k - filter.first] =
          m_f <= centre ? (m_f - left) / (centre - left) : (right - m_f) / (right - centre);
    }
  }
  return filters;
}

}  // namespace

// The frames are computed in double precision and handed out as 32-bit floats:
// in single precision the rounding of the time-domain steps alone moves a bin
// whose energy lies near the floor (a pure tone's far bins, quiet speech) by
// several 1e-4 in the log domain, so two correct implementations would disagree.
Result<std::vector<std::vector<float>>> compute_with(std::span<const float> samples, bool hamming) {
  if (samples.size() < frame_length) return error("audio too short for a single FBank frame");
  const std::size_t frames = (samples.size() - frame_length) / frame_shift + 1;
  const std::array<double, frame_length> window = analysis_window(hamming);
  const std::vector<Filter> filters = filter_bank();
  const kissfft<double> plan(fft_size / 2, false);  // a real transform of 512 points

  std::vector<std::array<double, mel_bins>> logs(frames);
  std::array<double, fft_size> buffer{};
  std::array<std::complex<double>, fft_size / 2> spectrum{};
  std::array<double, power_bins> power{};
  for (std::size_t i = 0; i < frames; ++i) {
    const std::span<const float> frame = samples.subspan(i * frame_shift, frame_length);
    double sum = 0.0;
    for (const float x : frame) sum += x;
    const double mean = sum / static_cast<double>(frame_length);
    buffer.fill(0.0);
    for (std::size_t j = 0; j < frame_length; ++j) buffer[j] = frame[j] - mean;
    for (std::size_t j = frame_length - 1; j > 0; --j) buffer[j] -= preemphasis * buffer[j - 1];
    buffer[0] -= preemphasis * buffer[0];
    for (std::size_t j = 0; j < frame_length; ++j) buffer[j] *= window[j];
    // The real transform packs bin 0 and bin 256 into its first value.
    plan.transform_real(buffer.data(), spectrum.data());
    power[0] = spectrum[0].real() * spectrum[0].real();
    power[fft_size / 2] = spectrum[0].imag() * spectrum[0].imag();
    for (std::size_t k = 1; k < fft_size / 2; ++k) power[k] = std::norm(spectrum[k]);
    for (std::size_t m = 0; m < mel_bins; ++m) {
      const Filter& filter = filters[m];
      double e = 0.0;
      for (std::size_t j = 0; j < filter.weights.size(); ++j) {
        e += filter.weights[j] * power[filter.first + j];
      }
      logs[i][m] = std::log(std::max(e, energy_floor));
    }
  }
  std::vector<std::vector<float>> out(frames, std::vector<float>(mel_bins));
  for (std::size_t m = 0; m < mel_bins; ++m) {
    double sum = 0.0;
    for (const auto& frame : logs) sum += frame[m];
    const double mean = sum / static_cast<double>(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i][m] = static_cast<float>(logs[i][m] - mean);
  }
  return out;
}

}  // namespace speaker_diarization::fbank
