// One microphone capture attempt: open the input device, load the detector,
// start the voice-activity worker with a 64-packet queue, choose a path and
// keep it alive until it ends, then say how it ended (MicCaptureExit).
//
// Paths, in order of preference: the software echo canceller ("aec3_software",
// when BRISVALE_AEC3 is on), the sound server's own echo-cancelled source in
// place of the operating system's voice processing ("macos_vpio", when
// BRISVALE_VPIO is on) and the raw default source ("raw_cpal"). When the echo
// canceller is unavailable the attempt falls back (or, within the first 20 s of
// a recovery episode after audio flowed, fails so the same path is retried).
// The voice-processing path resolves "stream opened" only once its stream runs;
// a failure before that falls through to the raw path in the same attempt, with
// the frame flags reset to raw. Every stream runs at 8000 to 96000 Hz.
//
// The raw path watches its stream every 100 ms: a changed default input (looked
// up at most once a second), a lost device, no samples within 3 s of the start
// or none for 3 s after the first end the attempt, as do the stop flag and a
// queue that is no longer open.
//
// Runs on the calling ("microphone-capture") thread and blocks it; never
// throws: every outcome is an exit.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/result.h"
#include "platform/audio/audio_server.h"
#include "speaker/capture_common/app.h"
#include "speaker/capture_common/streaming/speech_tagger.h"
#include "speaker/microphone/capture_state.h"
#include "speaker/microphone/paths.h"
#include "speaker/microphone/recovery/recovery.h"
#include "speaker/microphone/startup.h"
#include "speaker/microphone/stream/exit.h"
#include "speaker/microphone/types.h"
#include "speaker/microphone/vad/vad_worker.h"

namespace speaker::microphone::stream {

inline constexpr std::size_t queue_capacity = 64;
inline constexpr std::uint32_t min_rate = 8000;
inline constexpr std::uint32_t max_rate = 96000;

// The device's default configuration as the attempt reads it.
struct InputConfig {
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
  platform::audio::SampleFormat format = platform::audio::SampleFormat::float32;
};

// What an attempt reaches outside itself; tests replace parts of it.
struct AttemptEnv {
  // Null: platform::audio::server().
  std::shared_ptr<platform::audio::AudioServer> server;
  const core::clock::Clock* clock = &core::clock::system_clock();
  std::function<bool()> aec3_enabled;  // empty: BRISVALE_AEC3
  std::function<bool()> vpio_enabled;  // empty: BRISVALE_VPIO
  // Empty: the shared Silero model.
  std::function<Result<std::unique_ptr<capture_common::SpeechDetector>>()> make_detector;
  // Empty: the software echo canceller / the echo-cancelled server source.
  std::function<types::Aec3Outcome(const types::PathArgs&)> run_aec3;
  // Answers nothing on a clean end, else the failure text.
  std::function<std::optional<std::string>(const types::PathArgs&)> run_vpio;
  // The worker's frame delivery, noise-cancel session and clock (empty: real).
  vad::FrameSender send;
  std::function<std::unique_ptr<vora::VoraSession>()> noise_cancel;
  std::function<std::int64_t()> now_ms;
  // The device choice (empty: dev_build(), BRISVALE_MIC_DEVICE and the harness).
  std::optional<types::DeviceChoice> device_choice;
  // The raw path's supervision: its tick, how long a stream may stay without
  // samples, and how often the default input is looked up.
  std::chrono::milliseconds tick{100};
  std::chrono::milliseconds no_pcm_limit{3000};
  std::chrono::milliseconds device_check{1000};
};

struct AttemptInputs {
  capture_common::App app;
  std::shared_ptr<std::atomic<bool>> stop;
  types::ActiveQueueCell active_queue;
  types::MicCaptureStartup startup;
  types::MicStreamOpened opened;
  std::shared_ptr<recovery::MicRecovery> recovery;
};

MicCaptureExit run_mic_capture(const AttemptInputs& inputs, const AttemptEnv& env);

}  // namespace speaker::microphone::stream
