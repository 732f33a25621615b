// The system-audio capture commands and the supervisor they start.
//
// start_system_audio_capture opens the default output's monitor, announces its
// rate ("capture-started") and hands it to one supervisor task, which runs the
// configured session (speech segments when the settings' `enabled` is set,
// continuous capture otherwise) and reopens the input after a device change or
// a dead stream, paced by the recovery rules, until the capture stops.
// stop_system_audio_capture cancels and joins it, clears the capturing flag and
// emits "capture-stopped"; manual_stop_continuous asks continuous capture to
// finish its recording.
//
// Start and stop are serialised by one async mutex held for the whole command,
// so two starts never both spawn a supervisor; a start replaces a running
// capture (cancelling and joining it first) and stores its new handle before
// the new task can end. A start that fails after it cancelled a capture clears
// the flag and emits "capture-stopped". Every stream, first or reopened, must
// run at 8000 to 96000 Hz. A supervisor that ends on its own clears the state
// only while it is still the current capture (the generation counter).
#pragma once
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async_oneshot.h"
#include "core/clock.h"
#include "core/result.h"
#include "platform/desktop/desktop.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/audio_state/audio_state.h"
#include "speaker/continuous_capture/continuous/session.h"
#include "speaker/system_input/speaker_input.h"

namespace speaker::commands::command::capture {

// Raised by every successful start; a supervisor is current while it equals
// the supervisor's generation.
extern std::atomic<std::uint64_t> SYSTEM_CAPTURE_GENERATION;

inline constexpr std::uint32_t min_sample_rate = 8000;
inline constexpr std::uint32_t max_sample_rate = 96000;

// What capture reaches outside itself; tests replace it.
struct CaptureEnv {
  // Opens the default output's monitor (the identifier is accepted, not acted on).
  std::function<Result<std::unique_ptr<system_input::SpeakerStream>>(
      const std::optional<std::string>& device_id)>
      open_stream;
  std::function<Status()> prewarm;
  const core::clock::Clock* clock = &core::clock::system_clock();
  continuous_capture::continuous::SessionEnv session;
  // The wait between recovery attempts (empty: a timer on the task's executor).
  std::function<boost::asio::awaitable<void>(std::chrono::nanoseconds)> retry_wait;
};

CaptureEnv default_capture_env();
// Replaces the process's capture environment (nullopt: the default).
void install_capture_env(std::optional<CaptureEnv> env);

// The running supervisor as AudioState keeps it.
class SupervisorTask final : public audio_state::CaptureTask {
 public:
  explicit SupervisorTask(core::async::OneshotReceiver<bool> done) : done_(std::move(done)) {}
  bool cancelled() const { return cancelled_.load(); }
  // Cancels the task and waits until it has ended.
  boost::asio::awaitable<void> cancel_and_join();

 private:
  std::atomic<bool> cancelled_{false};
  core::async::OneshotReceiver<bool> done_;
};

boost::asio::awaitable<Status> start_system_audio_capture(
    std::shared_ptr<audio_state::AudioState> audio,
    std::shared_ptr<audio_ipc::AudioPcmChannelState> channel,
    std::shared_ptr<platform::desktop::Desktop> desktop,
    std::optional<audio_state::VadConfig> vad_config, std::optional<std::string> device_id);

boost::asio::awaitable<Status> stop_system_audio_capture(
    std::shared_ptr<audio_state::AudioState> audio,
    std::shared_ptr<platform::desktop::Desktop> desktop);

boost::asio::awaitable<void> manual_stop_continuous(
    std::shared_ptr<platform::desktop::Desktop> desktop);

}  // namespace speaker::commands::command::capture
