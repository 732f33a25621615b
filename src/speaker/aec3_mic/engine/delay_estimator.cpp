#include "speaker/aec3_mic/engine/delay_estimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace speaker::aec3_mic::engine {
namespace {

constexpr std::size_t frame = 160;
constexpr std::size_t decimation = 4;
constexpr std::size_t frame_dec = frame / decimation;
static_assert(frame % 8 == 0 && frame_dec % 8 == 0, "dot() sums in groups of eight");
// The fine search covers this many samples either side of the coarse lag and
// moves when the coarse lag leaves the inner half of it.
constexpr std::size_t fine_radius = 16;
constexpr std::size_t fine_lags = 2 * fine_radius + 1;
// Per-frame forgetting factor of the correlations: a time constant of about
// 0.33 s.
constexpr double forget = 0.97;
// The fast correlation, which spots a step of the lag: a time constant of
// about 60 ms; its new lag must win this many frames in a row with at least
// this match.
constexpr double fast_forget = 0.85;
constexpr std::size_t fast_confirm_frames = 5;
constexpr double fast_min_match = 0.8;
// ... while the old lag keeps at most this share of the new peak.
constexpr double fast_old_ratio = 0.5;
// Frames of accumulation the fine search needs after moving.
constexpr std::size_t fine_warmup = 30;
// The same lag must win this many frames in a row before it is confirmed.
constexpr std::size_t confirm_frames = 15;
// The smallest normalised correlation that counts as a match.
constexpr double min_match = 0.4;
// The reference must carry at least this mean power per sample (about
// -50 dBFS) over the correlation's memory.
constexpr double min_ref_power = 1e-5;
// Confirmed lags closer than this to the last one are kept as they are.
constexpr std::size_t min_change = 2;

// Eight running sums side by side, so the compiler can keep them in one
// vector register; `n` is a multiple of 8 here.
double dot(const float* a, const float* b, std::size_t n) {
  std::array<float, 8> lanes{};
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    for (std::size_t j = 0; j < 8; ++j) lanes[j] += a[i + j] * b[i + j];
  }
  float sum = 0;
  for (const float lane : lanes) sum += lane;
  return sum;
}

}  // namespace

DelayEstimator::DelayEstimator(std::size_t max_lag)
    : max_lag_(max_lag / decimation * decimation),
      coarse_lags_(max_lag / decimation + 1),
      ref_(2 * (max_lag_ + fine_radius + frame), 0.0f),
      ref_len_(max_lag_ + fine_radius + frame),
      ref_dec_(2 * (coarse_lags_ + frame_dec), 0.0f),
      ref_dec_len_(coarse_lags_ + frame_dec),
      mic_dec_(frame_dec, 0.0f),
      coarse_(coarse_lags_, 0.0),
      fast_(coarse_lags_, 0.0),
      fine_(fine_lags, 0.0) {}

void DelayEstimator::update(std::span<const float> render, std::span<const float> capture) {
  if (render.size() != frame || capture.size() != frame) return;

  // Append the reference, keeping the history that the longest lag needs.
  const std::size_t keep = max_lag_ + fine_radius + frame;
  if (ref_len_ + frame > ref_.size()) {
    std::memmove(ref_.data(), ref_.data() + ref_len_ - keep, keep * sizeof(float));
    ref_len_ = keep;
  }
  std::copy(render.begin(), render.end(), ref_.begin() + static_cast<std::ptrdiff_t>(ref_len_));
  ref_len_ += frame;

  const std::size_t keep_dec = coarse_lags_ + frame_dec;
  if (ref_dec_len_ + frame_dec > ref_dec_.size()) {
    std::memmove(ref_dec_.data(), ref_dec_.data() + ref_dec_len_ - keep_dec,
                 keep_dec * sizeof(float));
    ref_dec_len_ = keep_dec;
  }
  // Decimation by averaging groups of four: the speech band's lower part
  // carries the lag well enough for the coarse search.
  double ref_frame_energy = 0;
  double mic_dec_frame_energy = 0;
  double ref_dec_frame_energy = 0;
  for (std::size_t i = 0; i < frame_dec; ++i) {
    float r = 0;
    float m = 0;
    for (std::size_t k = 0; k < decimation; ++k) {
      r += render[i * decimation + k];
      m += capture[i * decimation + k];
    }
    r /= decimation;
    m /= decimation;
    ref_dec_[ref_dec_len_ + i] = r;
    mic_dec_[i] = m;
    ref_dec_frame_energy += static_cast<double>(r) * r;
    mic_dec_frame_energy += static_cast<double>(m) * m;
  }
  ref_dec_len_ += frame_dec;
  for (std::size_t i = 0; i < frame; ++i) {
    ref_frame_energy += static_cast<double>(render[i]) * render[i];
  }
  ref_energy_ = forget * ref_energy_ + ref_frame_energy;
  ref_dec_energy_ = forget * ref_dec_energy_ + ref_dec_frame_energy;
  mic_dec_energy_ = forget * mic_dec_energy_ + mic_dec_frame_energy;
  fast_ref_energy_ = fast_forget * fast_ref_energy_ + ref_dec_frame_energy;
  fast_mic_energy_ = fast_forget * fast_mic_energy_ + mic_dec_frame_energy;
  ++frames_seen_;

  coarse_step();
  fast_step();
  fine_step(capture);
}

void DelayEstimator::coarse_step() {
  const float* mic = mic_dec_.data();
  const float* newest = ref_dec_.data() + ref_dec_len_ - frame_dec;
  for (std::size_t k = 0; k < coarse_lags_; ++k) {
    const double d = dot(mic, newest - k, frame_dec);
    coarse_[k] = forget * coarse_[k] + d;
    fast_[k] = fast_forget * fast_[k] + d;
  }
}

void DelayEstimator::fast_step() {
  if (!confirmed_) return;
  const auto best =
      static_cast<std::size_t>(std::max_element(fast_.begin(), fast_.end()) - fast_.begin());
  const double norm = std::sqrt(fast_mic_energy_ * fast_ref_energy_);
  const double match = norm > 0 ? fast_[best] / norm : 0.0;
  double lag = static_cast<double>(best * decimation);
  if (best > 0 && best + 1 < coarse_lags_) {
    const double curve = fast_[best - 1] - 2 * fast_[best] + fast_[best + 1];
    if (curve < 0) {
      lag += decimation * std::clamp(0.5 * (fast_[best - 1] - fast_[best + 1]) / curve, -0.5, 0.5);
    }
  }
  const double ref_power = fast_ref_energy_ * (1.0 - fast_forget) / frame_dec;
  const double moved = std::abs(lag - static_cast<double>(*confirmed_));
  // At a true step the old lag loses its match; speech that merely resembles
  // itself at another lag leaves it standing.
  const std::size_t old_index =
      std::min(coarse_lags_ - 1, (*confirmed_ + decimation / 2) / decimation);
  double old_peak = fast_[old_index];
  if (old_index > 0) old_peak = std::max(old_peak, fast_[old_index - 1]);
  if (old_index + 1 < coarse_lags_) old_peak = std::max(old_peak, fast_[old_index + 1]);
  if (moved <= static_cast<double>(fine_radius) || match < fast_min_match ||
      ref_power < min_ref_power || old_peak > fast_old_ratio * fast_[best]) {
    fast_streak_ = 0;
    return;
  }
  const std::size_t step = best > fast_best_ ? best - fast_best_ : fast_best_ - best;
  fast_streak_ = fast_streak_ > 0 && step <= 1 ? fast_streak_ + 1 : 1;
  fast_best_ = best;
  if (fast_streak_ < fast_confirm_frames) return;
  // A step: the recent past speaks for the new lag, so the slow search starts
  // over from it.
  confirmed_ = static_cast<std::size_t>(std::lround(lag));
  ++changes_;
  coarse_ = fast_;
  mic_dec_energy_ = fast_mic_energy_;
  ref_dec_energy_ = fast_ref_energy_;
  fine_center_ = *confirmed_;
  std::fill(fine_.begin(), fine_.end(), 0.0);
  fine_valid_ = true;
  frames_seen_ = 0;
  streak_ = 0;
  fast_streak_ = 0;
}

void DelayEstimator::fine_step(std::span<const float> capture) {
  const auto best =
      static_cast<std::size_t>(std::max_element(coarse_.begin(), coarse_.end()) - coarse_.begin());
  const double norm = std::sqrt(mic_dec_energy_ * ref_dec_energy_);
  match_ = norm > 0 ? std::clamp(coarse_[best] / norm, 0.0, 1.0) : 0.0;

  const std::size_t coarse_lag = best * decimation;
  const std::size_t distance =
      coarse_lag > fine_center_ ? coarse_lag - fine_center_ : fine_center_ - coarse_lag;
  if (!fine_valid_ || distance > fine_radius / 2) {
    fine_center_ = coarse_lag;
    std::fill(fine_.begin(), fine_.end(), 0.0);
    fine_valid_ = true;
    frames_seen_ = 0;
  }
  const float* newest = ref_.data() + ref_len_ - frame;
  // Lag j - fine_radius from the centre; lags below 0 or above max_lag stay 0.
  for (std::size_t j = 0; j < fine_lags; ++j) {
    const std::size_t lag = fine_center_ + j;
    if (lag < fine_radius || lag - fine_radius > max_lag_) continue;
    fine_[j] = forget * fine_[j] + dot(capture.data(), newest - (lag - fine_radius), frame);
  }
  fine_delay_.reset();
  if (frames_seen_ < fine_warmup) {
    streak_ = 0;
    return;
  }
  std::size_t top = 0;
  bool any = false;
  for (std::size_t j = 0; j < fine_lags; ++j) {
    const std::size_t lag = fine_center_ + j;
    if (lag < fine_radius || lag - fine_radius > max_lag_) continue;
    if (!any || fine_[j] > fine_[top]) top = j;
    any = true;
  }
  if (!any) return;
  const std::size_t lag = fine_center_ + top - fine_radius;
  const double ref_power = ref_energy_ * (1.0 - forget) / frame;
  if (top > 0 && top + 1 < fine_lags && match_ >= min_match && ref_power >= min_ref_power) {
    // The parabola through the peak and its neighbours places it between
    // samples.
    const double left = fine_[top - 1];
    const double mid = fine_[top];
    const double right = fine_[top + 1];
    const double curve = left - 2 * mid + right;
    const double offset = curve < 0 ? std::clamp(0.5 * (left - right) / curve, -0.5, 0.5) : 0.0;
    fine_delay_ = static_cast<double>(lag) + offset;
  }
  confirm(lag);
}

void DelayEstimator::confirm(std::size_t candidate) {
  const std::size_t step = candidate > candidate_ ? candidate - candidate_ : candidate_ - candidate;
  if (streak_ > 0 && step <= 1) {
    ++streak_;
  } else {
    streak_ = 1;
  }
  candidate_ = candidate;
  // The forgetting memory holds about 1 / (1 - forget) frames.
  const double ref_power = ref_energy_ * (1.0 - forget) / frame;
  if (streak_ < confirm_frames || match_ < min_match || ref_power < min_ref_power) return;
  if (confirmed_) {
    const std::size_t moved =
        candidate > *confirmed_ ? candidate - *confirmed_ : *confirmed_ - candidate;
    if (moved < min_change) return;
  }
  confirmed_ = candidate;
  ++changes_;
}

}  // namespace speaker::aec3_mic::engine
