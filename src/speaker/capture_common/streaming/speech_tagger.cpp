#include "speaker/capture_common/streaming/speech_tagger.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "speaker/audio_dsp/level.h"
#include "speaker_verification/silero_vad/silero_vad.h"

namespace speaker::capture_common {
namespace {

class SileroDetector final : public SpeechDetector {
 public:
  explicit SileroDetector(std::unique_ptr<speaker_verification::silero_vad::SileroVad> vad)
      : vad_(std::move(vad)) {}
  Result<float> detect_speech_prob(std::span<const float> window) override {
    return vad_->detect_speech_prob(window);
  }

 private:
  std::unique_ptr<speaker_verification::silero_vad::SileroVad> vad_;
};

}  // namespace

Result<std::unique_ptr<SpeechDetector>> silero_detector() {
  BV_ASSIGN_OR_RETURN(auto vad, speaker_verification::silero_vad::SileroVad::create());
  return std::make_unique<SileroDetector>(std::move(vad));
}

Result<std::unique_ptr<StreamingSpeechTagger>> StreamingSpeechTagger::create() {
  BV_ASSIGN_OR_RETURN(auto detector, silero_detector());
  return std::make_unique<StreamingSpeechTagger>(std::move(detector));
}

StreamingSpeechTagger::StreamingSpeechTagger(std::unique_ptr<SpeechDetector> detector)
    : detector_(std::move(detector)) {}

bool StreamingSpeechTagger::tag_16k(std::span<const float> samples) {
  pending_samples_.insert(pending_samples_.end(), samples.begin(), samples.end());
  const bool judged = pending_samples_.size() >= window;
  std::array<float, window> window_samples{};
  while (pending_samples_.size() >= window) {
    std::copy_n(pending_samples_.begin(), window, window_samples.begin());
    pending_samples_.erase(pending_samples_.begin(),
                           pending_samples_.begin() + static_cast<std::ptrdiff_t>(window));
    judge(window_samples);
  }
  return judged && last_decision_;
}

void StreamingSpeechTagger::judge(std::span<const float> window_samples) {
  float peak = 0.0f;
  for (const float s : window_samples) {
    if (!std::isnan(s)) peak = std::max(peak, std::abs(s));
  }
  baseline_ = peak > baseline_ ? peak : std::max(peak, baseline_ * level_decay);
  baseline_ = std::max(baseline_, level_floor);
  const float gain = std::clamp(target_peak / baseline_, min_gain, max_gain);

  std::array<float, window> normalised{};
  std::transform(window_samples.begin(), window_samples.end(), normalised.begin(), [gain](float s) {
    return std::isnan(s) ? 0.0f : std::clamp(s * gain, -1.0f, 1.0f);
  });
  // Digital silence holds no voice: the detector is not asked.
  const float probability = audio_dsp::is_digital_silence(window_samples)
                                ? 0.0f
                                : detector_->detect_speech_prob(normalised).value_or(0.0f);

  if (probability >= speech_on) {
    speaking_ = true;
    hangover_ = 0;
  } else if (probability < speech_off) {
    if (speaking_ && ++hangover_ >= hangover_windows) {
      speaking_ = false;
      hangover_ = 0;
    }
  } else {
    hangover_ = 0;
  }
  last_decision_ = speaking_;
}

}  // namespace speaker::capture_common
