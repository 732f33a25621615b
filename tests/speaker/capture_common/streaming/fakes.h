// Stand-ins for the streaming tests: a detector that answers a script of
// probabilities, the PCM channel's system-audio send recorded frame by frame,
// and a counting diarization service installed on the diarization link.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "speaker/audio_dsp/emit.h"
#include "speaker/capture_common/streaming/diarization_link.h"
#include "speaker/capture_common/streaming/speech_tagger.h"

namespace speaker::capture_common::test_fakes {

class ScriptedDetector final : public SpeechDetector {
 public:
  // Answers `script` in order, then 0; a negative entry answers an error.
  explicit ScriptedDetector(std::vector<float> script,
                            std::vector<std::vector<float>>* seen = nullptr)
      : script_(std::move(script)), seen_(seen) {}
  Result<float> detect_speech_prob(std::span<const float> window) override {
    if (seen_ != nullptr) seen_->emplace_back(window.begin(), window.end());
    const float p = next_ < script_.size() ? script_[next_] : 0.0f;
    ++next_;
    if (p < 0.0f) return error("scripted failure");
    return p;
  }

 private:
  std::vector<float> script_;
  std::vector<std::vector<float>>* seen_;
  std::size_t next_ = 0;
};

struct SentFrame {
  std::vector<std::int16_t> samples;
  std::optional<bool> is_speech;
  std::uint64_t timestamp_ms;
};

struct RecordingChannel {
  std::vector<SentFrame> frames;
  audio_dsp::SendSpeaker sender() {
    return
        [this](std::vector<std::int16_t> samples, std::optional<bool> is_speech, std::uint64_t ts) {
          frames.push_back({std::move(samples), is_speech, ts});
          return true;
        };
  }
};

struct Tapped {
  std::size_t samples;
  bool speech;
  std::uint64_t timestamp_ms;
  bool operator==(const Tapped&) const = default;
};

// Installs itself on the link for its lifetime; counts taps and sessions.
struct CountingDiarization {
  std::vector<Tapped> taps;
  int sessions_started = 0;
  int sessions_ended = 0;

  CountingDiarization() {
    diarization_link::install({
        .tap =
            [this](std::span<const float> s, bool speech, std::uint64_t ts) {
              taps.push_back({s.size(), speech, ts});
            },
        .start_session =
            [this] {
              ++sessions_started;
              return std::shared_ptr<void>(new int(0), [this](void* p) {
                delete static_cast<int*>(p);
                ++sessions_ended;
              });
            },
    });
  }
  ~CountingDiarization() { diarization_link::install({}); }
};

}  // namespace speaker::capture_common::test_fakes
