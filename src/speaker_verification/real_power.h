// Power spectra of real frames, many at once, for the speaker model's mel
// features and the diarization's filterbank: |X[k]|² for k = 0 .. n/2 of the
// forward DFT X[k] = Σ x[t] e^(−2πikt/n) of each frame, in double precision.
// Two frames ride in one complex transform (the first as its real part, the
// second as its imaginary part) and a batch of the shared FFT carries
// lane_count<double> such pairs, so one run serves `batch_frames` frames.
// Each frame's powers are what that frame's pair alone would give, whatever
// else shares the batch.
//
// Not reentrant: one per thread.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "speaker_verification/fft.h"

namespace speaker_verification::fft {

class RealPowerBatch {
 public:
  static constexpr std::size_t batch_frames = 2 * lane_count<double>;

  // Frames of `n` points (n even, at least 2).
  explicit RealPowerBatch(std::size_t n);

  // Every frame back to n zeros.
  void clear();

  // Points from `first` on back to zero in every frame, for a caller that then
  // writes points 0 .. first - 1 of all batch_frames frames.
  void clear_from(std::size_t first);

  // Frame `frame` (< batch_frames) gets `samples` (at most n; the rest stays
  // as it was, zero after clear()).
  void load(std::size_t frame, std::span<const double> samples) {
    const std::size_t lane = frame / 2;
    if (frame % 2 == 0) {
      for (std::size_t i = 0; i < samples.size(); ++i) z_[i].re[lane] = samples[i];
    } else {
      for (std::size_t i = 0; i < samples.size(); ++i) z_[i].im[lane] = samples[i];
    }
  }

  // Frame `frame` gets value_of(i) as sample i, for i < count (at most n).
  template <class ValueOf>
  void fill(std::size_t frame, std::size_t count, ValueOf value_of) {
    const std::size_t lane = frame / 2;
    if (frame % 2 == 0) {
      for (std::size_t i = 0; i < count; ++i) z_[i].re[lane] = value_of(i);
    } else {
      for (std::size_t i = 0; i < count; ++i) z_[i].im[lane] = value_of(i);
    }
  }

  // Frames 0 .. frames.size() - 1 (at most batch_frames) get frames[f][i] ×
  // window[i] as sample i for i < used (at most n; the product in single
  // precision, then widened), the frames after them zeros there. Points from
  // `used` on stay as they were. The same values as fill() with that product.
  void load_windowed(std::span<const float* const> frames, const float* window, std::size_t used);

  // The power spectra of the loaded frames. After it, power(f, k) is bin k of
  // frame f, until the next run(); the frames must be cleared and loaded again.
  void run();

  double power(std::size_t frame, std::size_t k) const {
    return frame % 2 == 0 ? power_[k].re[frame / 2] : power_[k].im[frame / 2];
  }

  // Bin k of all frames: frame 2j in re[j], frame 2j + 1 in im[j].
  const Lanes<double>& bin(std::size_t k) const { return power_[k]; }

  std::size_t bins() const { return power_.size(); }

  // After run(): each band's energy in every frame, band m's in out[m] laid
  // out as bin() is (out holds bands.size() points). Each frame's sum runs
  // in bin order.
  void band_energies(std::span<const Band> bands, std::span<Lanes<double>> out) const;

 private:
  Plan<double> plan_;
  std::vector<Lanes<double>> z_;
  std::vector<Lanes<double>> power_;
  std::vector<float> zeros_;  // n points: the source of frames a batch does not fill
};

}  // namespace speaker_verification::fft
