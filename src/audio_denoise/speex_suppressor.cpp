#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "audio_denoise/frame_suppressor.h"

namespace audio_denoise {
namespace {

// How far noise may be pushed down, in dB (speexdsp's default is -15).
constexpr spx_int32_t noise_suppress_db = -30;

class SpeexSuppressor final : public FrameSuppressor {
 public:
  SpeexSuppressor()
      : state_(speex_preprocess_state_init(static_cast<int>(frame_samples),
                                           static_cast<int>(frame_rate))) {
    spx_int32_t on = 1;
    spx_int32_t off = 0;
    spx_int32_t suppress = noise_suppress_db;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, &off);
    // The library's own voice detection is off from the start; it is not set
    // here, as its setter writes a warning to standard error on every call.
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  }
  ~SpeexSuppressor() override { speex_preprocess_state_destroy(state_); }
  SpeexSuppressor(const SpeexSuppressor&) = delete;
  SpeexSuppressor& operator=(const SpeexSuppressor&) = delete;

  void process(std::span<const float, frame_samples> in,
               std::span<float, frame_samples> out) override {
    for (std::size_t i = 0; i < frame_samples; ++i) {
      const float value = std::isnan(in[i]) ? 0.0f : std::clamp(in[i], -32768.0f, 32767.0f);
      pcm_[i] = static_cast<spx_int16_t>(std::lrint(value));
    }
    speex_preprocess_run(state_, pcm_.data());
    for (std::size_t i = 0; i < frame_samples; ++i) out[i] = static_cast<float>(pcm_[i]);
  }

 private:
  SpeexPreprocessState* state_;
  std::array<spx_int16_t, frame_samples> pcm_{};
};

}  // namespace

std::unique_ptr<FrameSuppressor> speex_suppressor() { return std::make_unique<SpeexSuppressor>(); }

}  // namespace audio_denoise
