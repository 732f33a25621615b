// The interface's microphone capture commands, over the process's
// MicCaptureState:
//
//   start_mic_capture     stops and joins a running capture, starts the thread
//                         "microphone-capture" and answers once the new
//                         capture's stream is open (at most 10 s)
//   wait_mic_first_audio  answers once the latest started capture delivered its
//                         first audio (at most 8 s); only the first call after a
//                         start waits
//   stop_mic_capture      stops the capture and joins its thread
//
// Each answers null or an error text, shown unchanged. A time-out aborts the
// capture (stop flag set, active queue closed) and leaves the thread to end by
// itself, to be joined by the next start or stop. The joins run on the blocking
// pool, never on a runtime worker; no lock is held while a notification is
// awaited.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "core/result.h"
#include "platform/desktop/desktop.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/microphone/capture_state.h"
#include "speaker/microphone/lifecycle/capture_thread.h"

namespace speaker::microphone::lifecycle {

inline constexpr std::chrono::seconds open_limit{10};
inline constexpr std::chrono::seconds first_audio_limit{8};

// What the commands start; tests replace it.
struct CommandEnv {
  ThreadEnv thread;
  // The waits of start_mic_capture and wait_mic_first_audio (the texts keep
  // saying 10 and 8 seconds).
  std::chrono::milliseconds open_wait = open_limit;
  std::chrono::milliseconds first_audio_wait = first_audio_limit;
};

// Replaces the commands' environment (nullopt: the default).
void install_command_env(std::optional<CommandEnv> env);

// Sets `stop` and closes the state's active queue, leaving it in place.
void abort_capture(types::MicCaptureState& state, std::atomic<bool>& stop);

boost::asio::awaitable<Status> start_mic_capture(
    std::shared_ptr<types::MicCaptureState> state,
    std::shared_ptr<audio_ipc::AudioPcmChannelState> channel,
    std::shared_ptr<platform::desktop::Desktop> desktop);
boost::asio::awaitable<Status> wait_mic_first_audio(std::shared_ptr<types::MicCaptureState> state);
boost::asio::awaitable<Status> stop_mic_capture(std::shared_ptr<types::MicCaptureState> state);

}  // namespace speaker::microphone::lifecycle
