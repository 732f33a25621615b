#include "speaker/aec3_mic/engine/reference_aligner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace speaker::aec3_mic::engine {
namespace {

constexpr std::size_t aligner_frame = 160;
// Taps of the fractional-delay interpolator; the delay never goes below half
// of them, so every tap reads a sample that has arrived.
constexpr std::size_t taps = 16;
constexpr double min_shift = taps / 2;

double windowed_sinc(double x) {
  const double half = taps / 2.0;
  if (std::abs(x) >= half) return 0.0;
  const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / half);
  if (std::abs(x) < 1e-9) return window;
  return std::sin(std::numbers::pi * x) / (std::numbers::pi * x) * window;
}

}  // namespace

ReferenceAligner::ReferenceAligner(AlignerConfig config)
    : config_(config),
      estimator_(config.max_lag),
      history_(2 * (config.max_lag + aligner_frame + taps), 0.0f),
      history_len_(config.max_lag + aligner_frame + taps) {}

std::span<const float> ReferenceAligner::align(std::span<const float> render,
                                               std::span<const float> capture) {
  if (render.size() != aligner_frame) return render;
  const std::size_t keep = config_.max_lag + aligner_frame + taps;
  if (history_len_ + aligner_frame > history_.size()) {
    std::memmove(history_.data(), history_.data() + history_len_ - keep, keep * sizeof(float));
    history_len_ = keep;
  }
  std::copy(render.begin(), render.end(),
            history_.begin() + static_cast<std::ptrdiff_t>(history_len_));
  history_len_ += aligner_frame;

  estimator_.update(render, capture);
  follow();
  if (!anchored_) return render;
  render_delayed();
  return out_;
}

void ReferenceAligner::follow() {
  const double lowest = min_shift;
  const auto highest = static_cast<double>(config_.max_lag);
  if (estimator_.changes() != seen_changes_) {
    seen_changes_ = estimator_.changes();
    const std::optional<std::size_t> lag = estimator_.delay();
    if (!lag) return;
    const auto confirmed = static_cast<double>(*lag);
    if (!anchored_) {
      anchored_ = true;
      shift_ = std::clamp(confirmed - static_cast<double>(config_.target), lowest, highest);
      residual_ = confirmed - shift_;
      return;
    }
    const double moved = confirmed - (shift_ + residual_);
    if (std::abs(moved) >= static_cast<double>(config_.step)) {
      // A step: keep the echo where the filter has learned it.
      shift_ = std::clamp(shift_ + moved, lowest, highest);
      ++steps_;
      return;
    }
  }
  if (!anchored_) return;
  const std::optional<double> fine = estimator_.fine_delay();
  if (!fine) return;
  const double moved = *fine - (shift_ + residual_);
  // Far moves wait for the estimator to confirm them as a step.
  if (std::abs(moved) >= static_cast<double>(config_.step)) return;
  shift_ = std::clamp(shift_ + config_.follow_rate * moved, lowest, highest);
}

void ReferenceAligner::render_delayed() {
  // Output sample i is the reference at (newest frame start + i - shift).
  const double whole = std::floor(shift_);
  const double frac = shift_ - whole;
  std::array<double, taps> weights{};
  // Reading position base + i - whole - frac; tap k reads base + i - whole
  // + (k - taps / 2 + 1), at distance (k - taps / 2 + 1) + frac from it.
  for (std::size_t k = 0; k < taps; ++k) {
    const double distance = static_cast<double>(k) - taps / 2.0 + 1.0 + frac;
    weights[k] = windowed_sinc(distance);
  }
  const std::size_t base = history_len_ - aligner_frame - static_cast<std::size_t>(whole);
  for (std::size_t i = 0; i < aligner_frame; ++i) {
    const float* at = history_.data() + base + i - (taps / 2 - 1);
    double sum = 0;
    for (std::size_t k = 0; k < taps; ++k) sum += weights[k] * at[k];
    out_[i] = static_cast<float>(sum);
  }
}

}  // namespace speaker::aec3_mic::engine
