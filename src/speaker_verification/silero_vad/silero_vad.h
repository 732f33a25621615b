// The speech detector behind every capture path: the Silero voice-activity
// model run on 32 ms chunks (512 samples of 16 kHz mono audio), answering the
// probability that a chunk holds speech. It only measures; callers choose their
// thresholds.
//
// The model is loaded once per process into the shared session of
// shared_model.h; each audio stream owns a detector, which carries the model's
// recurrent state and the last 64 samples of the previous chunk from one call to
// the next. A detector may be used from any thread (its state and context have
// their own locks; every inference also holds the shared session's lock, so two
// threads on one detector are serialised and see each other's advances). Calls
// block for one inference (about a millisecond); keep them off the main loop.
// Failures are error texts.
//
//   BV_ASSIGN_OR_RETURN(auto vad, SileroVad::create());
//   BV_ASSIGN_OR_RETURN(float p, vad->detect_speech_prob(chunk));  // 512 samples
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/result.h"
#include "speaker_verification/silero_vad/model_path.h"
#include "speaker_verification/silero_vad/shared_model.h"

namespace speaker_verification::silero_vad {

class SileroVad {
 public:
  static constexpr std::size_t chunk_size = 512;
  static constexpr std::size_t context_size = 64;
  static constexpr std::size_t state_size = 2 * 1 * 128;
  static constexpr std::uint32_t sample_rate = 16'000;

  // new: searches for the model (every call, so a removed file fails again),
  // loads the process's shared session or takes a share of it, and starts with
  // zero state and context.
  static Result<std::unique_ptr<SileroVad>> create();
  // The same from the given places, loading into `cell`.
  static Result<std::unique_ptr<SileroVad>> create(const Locator& locator, ModelCell& cell);

  // The speech probability of exactly 512 samples at 16 kHz. A chunk of any
  // other length fails with "Audio chunk must be 512 samples (32ms at 16kHz),
  // got {n}" and changes nothing. Otherwise the context always moves on to the
  // chunk's last 64 samples; the state moves on only when the model gives back
  // 256 "stateN" values (any other answer keeps it and still succeeds).
  Result<float> detect_speech_prob(std::span<const float> samples) const;

  // Linear interpolation to 16 kHz without a filter: a copy at 16000 Hz; else
  // ceil(n × 16000 / rate) points, each past the last input index repeating the
  // last sample. Reads no detector state. A rate of 0 gives no samples.
  static std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t rate);

 private:
  explicit SileroVad(std::shared_ptr<SharedModel> model);

  std::shared_ptr<SharedModel> model_;
  mutable std::mutex state_mutex_;
  mutable std::array<float, state_size> state_{};  // guarded by state_mutex_
  mutable std::mutex context_mutex_;
  mutable std::array<float, context_size> context_{};  // guarded by context_mutex_
};

// Creates one detector and drops it, so the shared session is loaded before the
// first capture needs it. The error is create()'s.
Status prewarm();

}  // namespace speaker_verification::silero_vad
