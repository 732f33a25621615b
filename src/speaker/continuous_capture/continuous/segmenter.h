// The speech segmenter of continuous system-audio capture. Source-rate samples
// are cut into batches of one 16 kHz window's length (32 ms), resampled, raised
// by an automatic gain and scored by a voice-activity detector. A hysteresis
// (on at 0.3, off after 10 windows below 0.2) gives speech_active, which tags
// the streaming chunks; a slower rule opens a segment on a speech window and
// closes it after 31 non-speech windows (about 1 s). A closed segment of at least
// 0.5 s, 2 s or more after the previous emission, is sent as "speech-detected":
// a base64 16-bit WAV at the source rate, levelled to 0.15 — unless nobody would
// receive it (IsHeard), when the segment is neither levelled nor encoded and the
// spacing of emissions goes on as if it had been sent. A segment keeps its most
// recent 30 s.
//
// Owned by one capture task; not thread-safe. push() may run the detector and
// emit; it never waits otherwise.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"

namespace speaker::continuous_capture::continuous {

// Scores one 512-sample 16 kHz window: the speech probability.
class WindowDetector {
 public:
  virtual ~WindowDetector() = default;
  virtual Result<float> detect_speech_prob(std::span<const float> window) = 0;
};

// The run's own Silero detector.
Result<std::unique_ptr<WindowDetector>> make_silero_detector();

// Emits one event with its JSON payload to every window.
using EmitEvent = std::function<void(std::string_view event, std::string payload_json)>;

// Whether an emit of the event now would reach anyone (Desktop::is_heard); none:
// everything is heard.
using IsHeard = std::function<bool(std::string_view event)>;

// A finished speech segment, its payload a JSON string of a base64 WAV.
inline constexpr std::string_view speech_detected_event = "speech-detected";

struct SegmenterSettings {
  static constexpr std::uint64_t window_size = 512;
  static constexpr std::uint64_t silence_threshold = 16000 / window_size;  // 31 windows
  static constexpr std::size_t min_speech = 8000;                          // at 16 kHz
  static constexpr std::chrono::seconds min_interval{2};
  static constexpr float speech_on = 0.3f;
  static constexpr float speech_off = 0.2f;
  static constexpr std::uint32_t hold_windows = 10;
  static constexpr float peak_decay = 0.985f;
  static constexpr float peak_floor = 1e-4f;
  static constexpr float max_gain = 60.0f;
  static constexpr float segment_level = 0.15f;
};

// ceil(512 * rate / 16000): the source samples of one 32 ms window (1536 at
// 48000 Hz, 1412 at 44100 Hz).
std::uint64_t source_samples_per_window(std::uint32_t sample_rate);

class ContinuousSegmenter {
 public:
  ContinuousSegmenter(std::unique_ptr<WindowDetector> detector, std::uint32_t sample_rate,
                      EmitEvent emit, const core::clock::Clock& clock, IsHeard heard = {});

  // Appends samples; every completed batch is analysed in order.
  void push(std::span<const float> samples);
  bool speech_active() const { return speech_active_; }

  std::uint64_t window_count() const { return window_count_; }
  bool in_segment() const { return in_segment_; }
  std::size_t segment_size() const { return speech_segment_.size(); }

 private:
  void process_batch(std::span<const float> batch);
  bool analyse(std::span<const float> window);
  void close_segment();

  std::unique_ptr<WindowDetector> detector_;
  std::uint32_t sample_rate_;
  EmitEvent emit_;
  IsHeard heard_;
  const core::clock::Clock* clock_;
  std::uint64_t batch_length_;
  std::uint64_t segment_limit_;
  std::vector<float> pending_;  // samples short of a batch
  std::vector<float> scaled_;   // the detector's input, reused
  float running_peak_ = 0.0f;
  bool in_speech_ = false;
  std::uint32_t silent_windows_ = 0;
  bool speech_active_ = false;
  bool in_segment_ = false;
  std::deque<float> speech_segment_;
  std::uint64_t silence_chunk_count_ = 0;
  core::clock::MonoTime last_emission_;
  std::uint64_t window_count_ = 0;
};

}  // namespace speaker::continuous_capture::continuous
