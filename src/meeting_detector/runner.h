// The meeting detector task: every poll it asks a probe which meeting app is in
// use, keeps the app it considers active, and acts on changes. A newly active app
// releases the heavy-work gate and, unless system-audio capture runs, the app is
// in its banner cooldown or (event-driven mode only) nobody is signed in, shows
// the meeting banner and emits "meeting-detected" {"app"}; a meeting found gone
// hides the banner and emits "meeting-ended" (null).
//
// Two modes, chosen by start() from BRISVALE_LEGACY_MEETING_DETECTOR ("1",
// "true", "TRUE" or "yes" choose legacy):
//   event-driven  1.5 s poll, the audio-gated probe, a meeting ends after 30 whole
//                 seconds unseen (tentative loss in between), three sign-in
//                 attempts 120 ms apart before a banner;
//   legacy        2 s poll, the simple probe, a meeting ends at the first poll
//                 without it, no sign-in test.
//
// Probes block (they read /proc, ask the sound server and the accessibility bus),
// so each runs on the blocking pool under probe_limit: a probe that has not
// answered by then counts as no app, and while it still runs later polls start
// no second one ("runner.probe_busy") and also count as no app. A hung probe
// therefore never stops detection nor holds a runtime thread.
//
// Threads: the task runs on the async runtime (on one strand: polls never
// overlap); the hooks are called from it and must be safe from any thread.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/env.h"
#include "core/result.h"
#include "meeting_detector/app.h"
#include "meeting_detector/state.h"

namespace meeting_detector::runner {

inline constexpr std::string_view legacy_variable = "BRISVALE_LEGACY_MEETING_DETECTOR";
inline constexpr std::chrono::milliseconds poll_interval{1500};
inline constexpr std::chrono::milliseconds legacy_poll_interval{2000};
inline constexpr std::chrono::seconds hysteresis{30};
inline constexpr std::chrono::milliseconds sign_in_retry_pause{120};
inline constexpr int sign_in_attempts = 3;
inline constexpr std::chrono::milliseconds banner_to_event_pause{250};
inline constexpr std::uint64_t heartbeat_every = 20;
inline constexpr std::uint64_t legacy_heartbeat_every = 15;
inline constexpr std::chrono::milliseconds default_probe_limit{2000};

inline constexpr std::string_view detected_event = "meeting-detected";
inline constexpr std::string_view ended_event = "meeting-ended";

using Probe = std::function<std::optional<MeetingApp>()>;

struct PlatformDetector {
  std::string name;  // "linux"
  Probe detect;
};

// What the task reaches outside itself. Empty members take harmless defaults:
// nobody signed in, no capture, no banner, events dropped, a real steady sleep,
// the system clock, running for ever.
struct Hooks {
  std::shared_ptr<state::MeetingDetectorState> state;
  // The heavy-work gate's release with the trigger meeting_detected.
  std::function<void()> release_gate;
  // Whether system-audio capture runs (a flag that cannot be read: false).
  std::function<bool()> capture_running;
  // Whether a user is signed in: true for a stored user id, false for none, or
  // the error text when the token store cannot be read.
  std::function<boost::asio::awaitable<Result<bool>>()> signed_in;
  // Builds or reuses, places and shows the banner window.
  std::function<void()> show_banner;
  // Hides the banner window; logs its outcome as the mode's lines say.
  // `log_outcome` is false for the legacy mode, which logs nothing.
  std::function<void(bool log_outcome)> hide_banner;
  std::function<Status(std::string_view event, std::string payload_json)> emit;
  std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)> sleep;
  const core::clock::Clock* clock = nullptr;
  // Checked before each pause; false ends the task (tests).
  std::function<bool()> keep_running;
  std::chrono::milliseconds probe_limit = default_probe_limit;
  // Writes one message after "[meeting_detector] " (default: the detailed log).
  std::function<void(std::string message)> log;
};

// The event-driven task.
boost::asio::awaitable<void> run(Hooks hooks, PlatformDetector detector);
// The legacy task.
boost::asio::awaitable<void> run_legacy(Hooks hooks, PlatformDetector detector);

// Whether the variable's value chooses the legacy mode.
bool legacy_mode(const core::env::Env& env);

// Logs the boot line of the mode `env` chooses and hands that mode's task to
// `spawn` (detached: it runs until the process exits). `event_driven` and
// `legacy` are the two probes.
void start(const core::env::Env& env, Hooks hooks, PlatformDetector event_driven,
           PlatformDetector legacy, const std::function<void(boost::asio::awaitable<void>)>& spawn);

}  // namespace meeting_detector::runner
