#include "speaker/continuous_capture/continuous/segmenter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json.h"
#include "logging/logging.h"
#include "speaker/audio_dsp/level.h"
#include "speaker/audio_dsp/wav.h"
#include "speaker/continuous_capture/continuous/bounded.h"
#include "speaker_verification/silero_vad/silero_vad.h"

namespace speaker::continuous_capture::continuous {

namespace {

using Settings = SegmenterSettings;
using speaker_verification::silero_vad::SileroVad;

class SileroDetector final : public WindowDetector {
 public:
  explicit SileroDetector(std::unique_ptr<SileroVad> vad) : vad_(std::move(vad)) {}
  Result<float> detect_speech_prob(std::span<const float> window) override {
    return vad_->detect_speech_prob(window);
  }

 private:
  std::unique_ptr<SileroVad> vad_;
};

std::uint64_t saturate(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

Result<std::unique_ptr<WindowDetector>> make_silero_detector() {
  BV_ASSIGN_OR_RETURN(auto vad, SileroVad::create());
  return std::unique_ptr<WindowDetector>(std::make_unique<SileroDetector>(std::move(vad)));
}

std::uint64_t source_samples_per_window(std::uint32_t sample_rate) {
  return saturate(std::ceil(static_cast<double>(Settings::window_size) * sample_rate / 16000.0));
}

ContinuousSegmenter::ContinuousSegmenter(std::unique_ptr<WindowDetector> detector,
                                         std::uint32_t sample_rate, EmitEvent emit,
                                         const core::clock::Clock& clock, IsHeard heard)
    : detector_(std::move(detector)),
      sample_rate_(sample_rate),
      emit_(std::move(emit)),
      heard_(std::move(heard)),
      clock_(&clock),
      batch_length_(std::max<std::uint64_t>(source_samples_per_window(sample_rate), 1)),
      segment_limit_(saturate(static_cast<double>(sample_rate) * 30.0)),
      scaled_(Settings::window_size),
      last_emission_(clock.monotonic_now()) {
  pending_.reserve(batch_length_);
}

void ContinuousSegmenter::push(std::span<const float> samples) {
  while (!samples.empty()) {
    const std::size_t room = batch_length_ - pending_.size();
    const std::size_t take = std::min(room, samples.size());
    // A batch that arrives whole is analysed in place.
    if (pending_.empty() && take == batch_length_) {
      process_batch(samples.first(take));
    } else {
      pending_.insert(pending_.end(), samples.begin(),
                      samples.begin() + static_cast<std::ptrdiff_t>(take));
      if (pending_.size() == batch_length_) {
        process_batch(pending_);
        pending_.clear();
      }
    }
    samples = samples.subspan(take);
  }
}

void ContinuousSegmenter::process_batch(std::span<const float> batch) {
  const std::vector<float> b16 = SileroVad::resample_to_16k(batch, sample_rate_);
  const std::size_t step = Settings::window_size / 2;
  for (std::size_t start = 0; start < b16.size(); start += step) {
    if (start + Settings::window_size > b16.size()) continue;
    const bool speech = analyse(std::span<const float>(b16).subspan(start, Settings::window_size));
    ++window_count_;
    if (speech) {
      if (!in_segment_) {
        in_segment_ = true;
        speech_segment_.clear();
        logging::write("[SPEAKER VERIFICATION] 🎤 Speech START detected (window #{})",
                       window_count_);
      }
      extend_bounded_samples(speech_segment_, batch, segment_limit_);
      silence_chunk_count_ = 0;
    } else if (in_segment_) {
      ++silence_chunk_count_;
      extend_bounded_samples(speech_segment_, batch, segment_limit_);
      if (silence_chunk_count_ >= Settings::silence_threshold) close_segment();
    }
  }
}

bool ContinuousSegmenter::analyse(std::span<const float> window) {
  float peak = 0.0f;
  for (const float s : window)
    if (!std::isnan(s)) peak = std::max(peak, std::abs(s));
  running_peak_ =
      peak > running_peak_ ? peak : std::max(peak, running_peak_ * Settings::peak_decay);
  running_peak_ = std::max(running_peak_, Settings::peak_floor);
  const float gain = std::clamp(0.5f / running_peak_, 1.0f, Settings::max_gain);
  for (std::size_t i = 0; i < window.size(); ++i)
    scaled_[i] = std::clamp(window[i] * gain, -1.0f, 1.0f);
  const Result<float> prob = detector_->detect_speech_prob(scaled_);
  const float p = prob ? *prob : 0.0f;  // an error counts as a low window
  if (p >= Settings::speech_on) {
    in_speech_ = true;
    silent_windows_ = 0;
    speech_active_ = true;
    return true;
  }
  if (p >= Settings::speech_off) {
    silent_windows_ = 0;
    speech_active_ = in_speech_;
    return false;
  }
  if (in_speech_) {
    if (++silent_windows_ >= Settings::hold_windows) {
      in_speech_ = false;
      silent_windows_ = 0;
    }
  }
  speech_active_ = in_speech_;
  return false;
}

void ContinuousSegmenter::close_segment() {
  const std::vector<float> s(speech_segment_.begin(), speech_segment_.end());
  speech_segment_.clear();
  in_segment_ = false;
  silence_chunk_count_ = 0;
  if (SileroVad::resample_to_16k(s, sample_rate_).size() < Settings::min_speech) return;
  const auto now = clock_->monotonic_now();
  if (now - last_emission_ < Settings::min_interval) return;
  if (heard_ && !heard_(speech_detected_event)) {
    last_emission_ = now;
    return;
  }
  const std::vector<float> levelled = audio_dsp::normalize_audio_level(s, Settings::segment_level);
  const Result<std::string> wav = audio_dsp::samples_to_wav_b64(sample_rate_, levelled);
  if (!wav) return;
  logging::write("[SPEAKER VERIFICATION] 🎤 Emitting speech-detected event! ({:.2}s of speech)",
                 static_cast<float>(s.size()) / static_cast<float>(sample_rate_));
  emit_(speech_detected_event, core::json::write(*wav));
  logging::write("[SPEAKER VERIFICATION] ✅ speech-detected event sent to frontend!");
  last_emission_ = now;
}

}  // namespace speaker::continuous_capture::continuous
