#include "speaker/aec3_mic/engine/canceller.h"

#include <fmt/format.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "speaker/aec3_mic/engine/reference_aligner.h"

namespace speaker::aec3_mic::engine {
namespace {

constexpr double high_pass_hz = 80.0;

spx_int16_t to_int16(float s) {
  return static_cast<spx_int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
}

class SpeexCanceller final : public EchoCanceller {
 public:
  SpeexCanceller(SpeexEchoState* state, SpeexPreprocessState* residual, bool align)
      : state_(state), residual_(residual) {
    if (align) aligner_.emplace();
    int rate = static_cast<int>(engine_rate);
    speex_echo_ctl(state_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    // The residual-echo suppressor only: no noise is taken out (0 dB) and the
    // gain control stays off. The library's own voice detection is off from the
    // start and not set: its setter writes a warning to standard error.
    speex_preprocess_ctl(residual_, SPEEX_PREPROCESS_SET_ECHO_STATE, state_);
    int on = 1;
    int off = 0;
    int no_noise_suppression = 0;
    speex_preprocess_ctl(residual_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(residual_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &no_noise_suppression);
    speex_preprocess_ctl(residual_, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(residual_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  }
  ~SpeexCanceller() override {
    speex_preprocess_state_destroy(residual_);
    speex_echo_state_destroy(state_);
  }
  SpeexCanceller(const SpeexCanceller&) = delete;
  SpeexCanceller& operator=(const SpeexCanceller&) = delete;

  Status push_render(std::span<const float> frame) override {
    if (frame.size() != frame_samples) {
      return error(
          fmt::format("render frame of {} samples, expected {}", frame.size(), frame_samples));
    }
    std::copy(frame.begin(), frame.end(), render_in_.begin());
    return {};
  }

  Result<bool> process_capture(std::span<const float> frame, std::span<float> out) override {
    if (frame.size() != frame_samples || out.size() != frame_samples) {
      return error(
          fmt::format("capture frame of {} samples, expected {}", frame.size(), frame_samples));
    }
    high_pass_.process(frame, filtered_);
    const std::span<const float> render =
        aligner_ ? aligner_->align(render_in_, filtered_) : std::span<const float>(render_in_);
    for (std::size_t i = 0; i < frame_samples; ++i) {
      render_[i] = to_int16(render[i]);
      capture_[i] = to_int16(filtered_[i]);
    }
    speex_echo_cancellation(state_, capture_.data(), render_.data(), output_.data());
    speex_preprocess_run(residual_, output_.data());
    for (std::size_t i = 0; i < frame_samples; ++i) {
      out[i] = static_cast<float>(output_[i]) / 32768.0f;
      in_energy_ += static_cast<double>(filtered_[i]) * filtered_[i];
      out_energy_ += static_cast<double>(out[i]) * out[i];
    }
    ++frames_;
    return true;
  }

  std::vector<std::string> pull_metrics() override {
    if (frames_ == 0) return {};
    const double reduction =
        out_energy_ > 0 && in_energy_ > 0 ? 10.0 * std::log10(in_energy_ / out_energy_) : 0.0;
    std::string alignment = "none";
    if (aligner_) {
      const std::optional<std::size_t> lag = aligner_->estimator().delay();
      alignment = fmt::format(
          "{{ delay_ms: {}, reference_shift_ms: {:.3f}, steps: {}, match: {:.2f} }}",
          lag ? fmt::format("{:.2f}", static_cast<double>(*lag) / 16.0) : std::string("none"),
          aligner_->shift() / 16.0, aligner_->steps(), aligner_->estimator().match());
    }
    std::vector<std::string> reports{
        fmt::format("EchoMetrics {{ frames: {}, capture_reduction_db: {:.1f}, alignment: {} }}",
                    frames_, reduction, alignment)};
    frames_ = 0;
    in_energy_ = out_energy_ = 0;
    return reports;
  }

 private:
  SpeexEchoState* state_;
  SpeexPreprocessState* residual_;
  HighPass high_pass_;
  std::optional<ReferenceAligner> aligner_;
  std::array<float, frame_samples> render_in_{};
  std::array<spx_int16_t, frame_samples> render_{};
  std::array<spx_int16_t, frame_samples> capture_{};
  std::array<spx_int16_t, frame_samples> output_{};
  std::array<float, frame_samples> filtered_{};
  std::uint64_t frames_ = 0;
  double in_energy_ = 0;
  double out_energy_ = 0;
};

}  // namespace

HighPass::HighPass() {
  const double w = 2.0 * std::numbers::pi * high_pass_hz / engine_rate;
  const double q = 1.0 / std::numbers::sqrt2;
  const double alpha = std::sin(w) / (2.0 * q);
  const double cosw = std::cos(w);
  const double a0 = 1.0 + alpha;
  b0_ = (1.0 + cosw) / 2.0 / a0;
  b1_ = -(1.0 + cosw) / a0;
  b2_ = (1.0 + cosw) / 2.0 / a0;
  a1_ = -2.0 * cosw / a0;
  a2_ = (1.0 - alpha) / a0;
}

void HighPass::process(std::span<const float> in, std::span<float> out) {
  for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) {
    const double x = in[i];
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    out[i] = static_cast<float>(y);
  }
}

Result<std::unique_ptr<EchoCanceller>> make_speex_canceller(std::size_t filter_samples,
                                                            bool align_reference) {
  SpeexEchoState* state =
      speex_echo_state_init(static_cast<int>(frame_samples), static_cast<int>(filter_samples));
  if (state == nullptr) return error("speex_echo_state_init returned nothing");
  SpeexPreprocessState* residual =
      speex_preprocess_state_init(static_cast<int>(frame_samples), static_cast<int>(engine_rate));
  if (residual == nullptr) {
    speex_echo_state_destroy(state);
    return error("speex_preprocess_state_init returned nothing");
  }
  return std::unique_ptr<EchoCanceller>(new SpeexCanceller(state, residual, align_reference));
}

}  // namespace speaker::aec3_mic::engine
