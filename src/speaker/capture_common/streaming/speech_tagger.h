// The speech tagger of system-audio streaming: 16 kHz samples in, in blocks of
// any size; each complete 32 ms window (512 samples) is level-normalised and
// judged by the voice-activity detector, and a hysteresis turns the
// probabilities into a speaking state (on at 0.3, off after 10 windows below
// 0.2).
//
// Level normalisation: a decaying peak (0.985 per window, floor 0.0001) sets a
// gain of 0.5 / peak, limited to 1 ... 60, so quiet system audio reaches the
// detector at a useful level and loud audio is never attenuated.
//
// A window of digital silence is judged silent without the detector. Owned by
// one capture loop and used by one thread at a time; its state carries from
// block to block. A detector failure on a window counts as silence.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "core/result.h"

namespace speaker::capture_common {

// What the tagger asks about each window.
class SpeechDetector {
 public:
  virtual ~SpeechDetector() = default;
  // The speech probability of exactly 512 samples at 16 kHz.
  virtual Result<float> detect_speech_prob(std::span<const float> window) = 0;
};

// A detector of its own on the process's shared Silero model.
Result<std::unique_ptr<SpeechDetector>> silero_detector();

class StreamingSpeechTagger {
 public:
  static constexpr std::size_t window = 512;
  static constexpr float level_decay = 0.985f;
  static constexpr float level_floor = 0.0001f;
  static constexpr float target_peak = 0.5f;
  static constexpr float min_gain = 1.0f;
  static constexpr float max_gain = 60.0f;
  static constexpr float speech_on = 0.3f;
  static constexpr float speech_off = 0.2f;
  static constexpr std::uint32_t hangover_windows = 10;

  // new: with a Silero detector of its own; the error is the detector's.
  static Result<std::unique_ptr<StreamingSpeechTagger>> create();
  explicit StreamingSpeechTagger(std::unique_ptr<SpeechDetector> detector);

  // tag_16k: true when this call judged at least one window and the tagger is
  // speaking after the last of them; a call that completes no window answers
  // false, even while speaking.
  bool tag_16k(std::span<const float> samples);

  bool speaking() const { return speaking_; }
  float baseline() const { return baseline_; }

 private:
  void judge(std::span<const float> window_samples);

  std::unique_ptr<SpeechDetector> detector_;
  std::deque<float> pending_samples_;
  std::uint32_t hangover_ = 0;
  bool speaking_ = false;
  float baseline_ = 0.0f;
  bool last_decision_ = false;
};

}  // namespace speaker::capture_common
