// The microphone capture thread ("microphone-capture"): runs capture attempts
// one after another and decides from each exit whether to end, restart after a
// short pause, or open a recovery episode that reopens the input until it works
// again or 30 s have passed.
//
//   exit                    before audio flowed          after audio flowed
//   Failed                  restart up to 3 times        recovery episode
//                           (250/500/750 ms); none for
//                           access_denied, device_in_use,
//                           no_device
//   DefaultInputChanged     restart after 100 ms         recovery episode
//   QueueSaturated          restart up to 3 times (250/500/750 ms)
//   Stopped                 end (integrity error "stream_ended" after audio)
//
// Start-up and overflow restarts share one counter; an attempt that ran 30 s or
// more counts as the first restart again. A recovery retries with the tracker's
// back-off and, before each retry, waits for the default input to stay the same
// device for 500 ms. The stop flag is looked at after every attempt, every 25 ms
// of a pause and every 100 ms of the stable-input wait.
//
// The thread reports only through the two readiness notifications, the audio
// log and the capture events. Time (pauses included) comes from the injected
// clock, so tests run it on a manual clock and a scripted attempt runner.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "speaker/capture_common/app.h"
#include "speaker/microphone/capture_state.h"
#include "speaker/microphone/recovery/recovery.h"
#include "speaker/microphone/startup.h"
#include "speaker/microphone/stream/attempt.h"
#include "speaker/microphone/stream/exit.h"

namespace speaker::microphone::lifecycle {

inline constexpr std::uint32_t max_attempts = 3;
inline constexpr std::chrono::milliseconds restart_step{250};
inline constexpr std::chrono::seconds long_run{29};
inline constexpr std::chrono::milliseconds input_change_pause{100};
inline constexpr std::chrono::milliseconds pause_step{25};
inline constexpr std::chrono::milliseconds stable_poll{100};
inline constexpr std::chrono::milliseconds recovery_window{30000};

inline constexpr std::string_view initialization_failed_text =
    "Microphone initialization failed before audio became ready";
inline constexpr std::string_view stopped_before_audio_text =
    "Microphone capture stopped before producing its first audio frame";
inline constexpr std::string_view ended_before_open_text =
    "Microphone capture ended before its stream opened";
inline constexpr std::string_view stream_ended_message =
    "Microphone capture failed; transcription stopped to avoid a hidden audio gap.";
inline constexpr std::string_view queue_saturated_message =
    "Microphone processing repeatedly fell behind; automatic recovery was exhausted.";
inline constexpr std::string_view recovery_timeout_message =
    "The microphone could not reconnect within 30 seconds. Check the input device, then retry.";

struct ThreadInputs {
  capture_common::App app;
  std::shared_ptr<recovery::MicRecovery> recovery;
  std::shared_ptr<std::atomic<bool>> stop;
  types::ActiveQueueCell active_queue;
  types::MicCaptureStartup startup;
  types::MicStreamOpened opened;
};

using AttemptRunner = std::function<stream::MicCaptureExit(const stream::AttemptInputs&)>;

struct ThreadEnv {
  const core::clock::Clock* clock = &core::clock::system_clock();
  // Empty: stream::run_mic_capture with `attempt`.
  AttemptRunner run_attempt;
  stream::AttemptEnv attempt;
  // The default input's identity (empty: the sound server's default source).
  std::function<std::optional<std::string>()> input_identity;
  // The audio clock in milliseconds (empty: speaker::audio_clock::now_ms).
  std::function<std::int64_t()> now_ms;
};

void run_capture_thread(ThreadInputs inputs, const ThreadEnv& env);

// Writes the failure report line for `reason` and returns the notes' summary.
access::MicFailureSummary report_mic_failure(recovery::MicRecovery& recovery,
                                             std::string_view reason);

// Waits until the default input has been the same device for 500 ms (true), or
// `longest` has passed (true), or the stop flag is seen (false).
bool wait_for_stable_input(const std::atomic<bool>& stop, std::uint64_t episode,
                           std::uint32_t attempt, std::chrono::nanoseconds longest,
                           const ThreadEnv& env);

// The cancellation line of an open, unrecovered episode.
void log_recovery_cancelled(recovery::MicRecovery& recovery, std::string_view cause);

}  // namespace speaker::microphone::lifecycle
