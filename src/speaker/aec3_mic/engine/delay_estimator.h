// Estimates how far the echo in the microphone lags the far-end reference, so
// the canceller can keep the echo path it has learned when the two streams
// slip against each other (the sound server losing or inserting a block on
// either path, clocks drifting).
//
// Both signals arrive as 10 ms frames of 16 kHz, one pair per step. A coarse
// search runs over every lag up to `max_lag` on signals decimated to 4 kHz; a
// fine search at the full rate refines the best coarse lag to a fraction of a
// sample. The correlations are recursive averages that forget with a time
// constant of about a third of a second, and a lag is confirmed only when it
// has won for a run of frames while the reference was active and the match
// was strong; until then, and through silences, the last confirmed lag holds.
// A second coarse correlation with a memory of about 60 ms spots a step: when
// a new lag matches strongly there for five frames while the old one has lost
// its match, the new lag is confirmed at once (usually within 100 to 200 ms).
//
// No allocation after construction; one estimator belongs to one thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace speaker::aec3_mic::engine {

class DelayEstimator {
 public:
  // `max_lag`: the largest lag searched, in samples at 16 kHz.
  explicit DelayEstimator(std::size_t max_lag = 5120);

  // One step: the reference frame and the microphone frame of the same
  // moment, 160 samples each.
  void update(std::span<const float> render, std::span<const float> capture);

  // The last confirmed lag in samples (the microphone behind the reference).
  std::optional<std::size_t> delay() const { return confirmed_; }
  // The current best lag to a fraction of a sample, when the match is strong
  // enough to follow small moves between confirmations; empty otherwise.
  std::optional<double> fine_delay() const { return fine_delay_; }
  // How many times the confirmed lag has changed.
  std::uint64_t changes() const { return changes_; }
  // The normalised correlation at the current best lag (0 to 1).
  double match() const { return match_; }

  std::size_t max_lag() const { return max_lag_; }

 private:
  void coarse_step();
  void fast_step();
  void fine_step(std::span<const float> capture);
  void confirm(std::size_t candidate);

  std::size_t max_lag_;
  std::size_t coarse_lags_;
  // Reference history at 16 kHz and at 4 kHz, oldest first; the newest
  // samples sit at the end of the live range [0, ref_len_).
  std::vector<float> ref_;
  std::size_t ref_len_ = 0;
  std::vector<float> ref_dec_;
  std::size_t ref_dec_len_ = 0;
  std::vector<float> mic_dec_;  // this frame's capture at 4 kHz
  std::vector<double> coarse_;  // per lag in steps of 4 samples
  std::vector<double> fast_;    // the same with a short memory
  std::vector<double> fine_;    // per lag around fine_center_
  std::size_t fine_center_ = 0;
  bool fine_valid_ = false;
  double ref_energy_ = 0;
  double ref_dec_energy_ = 0;
  double mic_dec_energy_ = 0;
  double fast_ref_energy_ = 0;
  double fast_mic_energy_ = 0;
  std::size_t fast_best_ = 0;
  std::size_t fast_streak_ = 0;
  std::size_t frames_seen_ = 0;
  std::size_t candidate_ = 0;
  std::size_t streak_ = 0;
  std::optional<std::size_t> confirmed_;
  std::uint64_t changes_ = 0;
  double match_ = 0;
  std::optional<double> fine_delay_;
};

}  // namespace speaker::aec3_mic::engine
