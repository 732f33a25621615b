#include "speaker_diarization/fbank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "speaker_diarization/detail/fbank_frames.h"
#include "speaker_diarization/detail/floored_log.h"
#include "speaker_verification/real_power.h"

namespace speaker_diarization::fbank {
namespace {

constexpr std::size_t spectrum_points = 512;
constexpr std::size_t power_bins = spectrum_points / 2 + 1;
constexpr double lowest_mel = 31.748642;
constexpr double mel_step = 34.670238;
constexpr double bin_hz = 31.25;
constexpr double nyquist_hz = 8000.0;
constexpr double energy_floor = std::numeric_limits<float>::epsilon();

static_assert(detail::fbank_frame_length == frame_length &&
              detail::fbank_frame_shift == frame_shift);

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
  std::array<speaker_verification::fft::Band, mel_bins> views{};  // into `weights`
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
  for (std::size_t m = 0; m < mel_bins; ++m) {
    bands.views[m] = {.first = bands.first[m],
                      .size = bands.size[m],
                      .weights = bands.weights.data() + bands.offset[m]};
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
  // The frames go through the transform a batch at a time.
  thread_local speaker_verification::fft::RealPowerBatch spectra(spectrum_points);
  constexpr std::size_t per_batch = speaker_verification::fft::RealPowerBatch::batch_frames;
  std::array<speaker_verification::fft::Lanes<double>, mel_bins> energies{};
  static_assert(sizeof energies == sizeof(double) * per_batch * mel_bins);
  std::array<double, per_batch * mel_bins> batch_logs{};
  std::array<double, frame_length> prepared{};
  for (std::size_t first = 0; first < frames; first += per_batch) {
    const std::size_t count = std::min(per_batch, frames - first);
    // A whole batch writes the first frame_length points of every frame itself.
    if (count == per_batch) {
      spectra.clear_from(frame_length);
    } else {
      spectra.clear();
    }
    // One frame at a time, so the prepared frame is still in the first-level
    // cache when it is spread over the batch's lanes.
    for (std::size_t f = 0; f < count; ++f) {
      detail::prepare_frames(samples.data() + (first + f) * frame_shift, 1, window.data(),
                             prepared.data());
      spectra.load(f, prepared);
    }
    spectra.run();
    // Each frame's filter sums in bin order.
    spectra.band_energies(t.bands.views, energies);
    // Band m's energies lie at [m × batch .. ): frames 0, 2, 4, ... then 1, 3, 5, ...
    detail::floored_logs(reinterpret_cast<const double*>(energies.data()), batch_logs.data(),
                         batch_logs.size(), energy_floor);
    for (std::size_t f = 0; f < count; ++f) {
      double* row = logs.data() + (first + f) * mel_bins;
      const std::size_t at = f % 2 == 0 ? f / 2 : per_batch / 2 + f / 2;
      for (std::size_t m = 0; m < mel_bins; ++m) row[m] = batch_logs[m * per_batch + at];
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
