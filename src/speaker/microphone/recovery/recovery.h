// The bookkeeping of one microphone capture session (from a start command to
// the next stop or start), shared by the capture thread, every attempt, the
// capture paths and the voice-activity worker: whether audio ever flowed, the
// recovery episode in progress, when the current attempt began and how much
// audio arrived since, the failure notes and the level statistics of the
// worker's health line.
//
// It answers the two questions that steer recovery: may an attempt switch to a
// fallback path (allow_fallback_paths: yes before audio ever flowed, outside an
// unrecovered episode, or 20 s into one), and has a reopened device really
// produced audio (awaiting_verification, consumed by the worker after 8000
// samples).
//
// Threads: any. Each locked member has its own mutex; stream_initialized takes
// `tracker` and then `attempt_started_at`, nothing takes them the other way.
// Counters and flags are atomics. Time comes from the injected clock.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/clock.h"
#include "speaker/capture_common/app.h"
#include "speaker/device_recovery/recovery_tracker.h"
#include "speaker/microphone_access/failure_notes.h"

namespace speaker::microphone::recovery {

// The statistics since the worker's last health line.
struct LevelWindow {
  std::uint64_t packets = 0;
  std::uint64_t speech_packets = 0;
  std::uint64_t samples = 0;
  double sum_squares = 0;
  float peak = 0;
  float max_speech_prob = 0;
};

class MicRecovery {
 public:
  static constexpr std::chrono::seconds fallback_after{20};
  static constexpr std::uint64_t verification_samples = 8000;

  explicit MicRecovery(std::optional<capture_common::App> application = std::nullopt,
                       const core::clock::Clock& clock = core::clock::system_clock())
      : app(std::move(application)), clock_(&clock) {}
  MicRecovery(const MicRecovery&) = delete;
  MicRecovery& operator=(const MicRecovery&) = delete;

  // Right before each attempt: a new attempt in the notes, the sample count
  // since open reset, the attempt's start noted, and awaiting_verification set
  // when the attempt begins inside an open, unrecovered episode.
  void attempt_started();
  // Whole milliseconds since the current attempt began; 0 before the first.
  std::uint64_t attempt_age_ms() const;
  void note_path_cause(std::string_view path, access::MicFailureCause cause);
  // Classifies and notes `error`; returns its cause.
  access::MicFailureCause note_path_error(std::string_view path, std::string_view error);
  // An attempt's stream opened: inside an unrecovered episode, writes the
  // "init_succeeded" line; verification still waits for audio.
  void stream_initialized();
  bool allow_fallback_paths() const;

  const core::clock::Clock& clock() const { return *clock_; }

  std::optional<capture_common::App> app;

  mutable std::mutex tracker_mutex;
  device_recovery::RecoveryTracker tracker;  // guarded by tracker_mutex

  std::atomic<std::uint64_t> samples_since_open{0};
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> samples_total{0};
  std::atomic<std::int64_t> last_frame_ms{0};
  std::atomic<std::int64_t> last_health_ms{0};

  std::mutex level_mutex;
  LevelWindow level_window;  // guarded by level_mutex

  mutable std::mutex notes_mutex;
  access::MicFailureNotes notes;  // guarded by notes_mutex

  std::atomic<bool> established{false};
  std::atomic<bool> awaiting_verification{false};

 private:
  const core::clock::Clock* clock_;
  mutable std::mutex started_mutex_;
  std::optional<core::clock::MonoTime> attempt_started_at_;  // guarded by started_mutex_
};

}  // namespace speaker::microphone::recovery
