#include "meeting_detector/runner.h"

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "core/async_deadline.h"
#include "core/blocking_pool.h"
#include "meeting_detector/detail/log.h"

namespace meeting_detector::runner {
namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

boost::asio::awaitable<Result<bool>> nobody_signed_in() { co_return false; }

boost::asio::awaitable<void> steady_sleep(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// "[meeting_detector] " and the message through the hooks' writer.
template <class... Args>
void say(const Hooks& hooks, fmt::format_string<Args...> format, Args&&... args) {
  hooks.log(fmt::format(format, std::forward<Args>(args)...));
}

Hooks with_defaults(Hooks hooks) {
  if (!hooks.state) hooks.state = std::make_shared<state::MeetingDetectorState>();
  if (!hooks.release_gate) hooks.release_gate = [] {};
  if (!hooks.capture_running) hooks.capture_running = [] { return false; };
  if (!hooks.signed_in) hooks.signed_in = [] { return nobody_signed_in(); };
  if (!hooks.show_banner) hooks.show_banner = [] {};
  if (!hooks.hide_banner) hooks.hide_banner = [](bool) {};
  if (!hooks.emit) hooks.emit = [](std::string_view, std::string) -> Status { return {}; };
  if (!hooks.sleep) hooks.sleep = steady_sleep;
  if (hooks.clock == nullptr) hooks.clock = &core::clock::system_clock();
  if (!hooks.keep_running) hooks.keep_running = [] { return true; };
  if (!hooks.log) {
    hooks.log = [](std::string message) { detail::log_detector("{}", message); };
  }
  return hooks;
}

std::string payload_of(MeetingApp app) {
  return core::json::write(MeetingDetectedPayload{std::string(display_name(app))});
}

// One probe call on the blocking pool under the hooks' limit. `busy` is true
// from the start of a probe call to its end, which may be long after the poll
// that started it gave up on it.
boost::asio::awaitable<std::optional<MeetingApp>> probe_once(
    const Hooks& hooks, const PlatformDetector& detector,
    const std::shared_ptr<std::atomic<bool>>& busy) {
  if (busy->exchange(true)) {
    say(hooks, "runner.probe_busy platform={}", detector.name);
    co_return std::nullopt;
  }
  auto call = [probe = detector.detect, busy] {
    struct Done {
      std::atomic<bool>& flag;
      ~Done() { flag = false; }
    } done{*busy};
    return probe();
  };
  core::async::Timed<core::async::TaskResult<std::optional<MeetingApp>>> answer =
      co_await core::async::with_deadline(core::async::run_blocking(std::move(call)),
                                          hooks.probe_limit);
  if (!answer.has_value()) {
    say(hooks, "runner.probe_timeout platform={} limit_ms={}", detector.name,
        hooks.probe_limit.count());
    co_return std::nullopt;
  }
  if (!answer->has_value()) {
    say(hooks, "runner.probe_failed platform={} err={}", detector.name, answer->error());
    co_return std::nullopt;
  }
  co_return **answer;
}

boost::asio::awaitable<bool> signed_in_with_retries(const Hooks& hooks) {
  for (int attempt = 1; attempt <= sign_in_attempts; ++attempt) {
    Result<bool> answer = co_await hooks.signed_in();
    if (answer.has_value() && *answer) co_return true;
    if (attempt < sign_in_attempts) co_await hooks.sleep(sign_in_retry_pause);
  }
  co_return false;
}

// The banner and "meeting-detected" for a newly active app; `mode` is "runner"
// or "legacy".
boost::asio::awaitable<void> show_and_emit(const Hooks& hooks, MeetingApp app,
                                           std::string_view mode) {
  const std::string_view name = display_name(app);
  say(hooks, "{}.banner_show app={}", mode, name);
  hooks.state->set_pending_banner(app);
  hooks.show_banner();
  co_await hooks.sleep(banner_to_event_pause);
  if (const Status sent = hooks.emit(detected_event, payload_of(app)); sent.has_value()) {
    say(hooks, "{}.emit ok=meeting-detected app={}", mode, name);
  } else {
    say(hooks, "{}.emit_failed event=meeting-detected app={} err={}", mode, name, sent.error());
  }
}

boost::asio::awaitable<void> on_meeting_started(const Hooks& hooks, MeetingApp app) {
  const std::string_view name = display_name(app);
  hooks.release_gate();
  if (hooks.capture_running()) {
    say(hooks, "runner.banner_skipped reason=capture_active app={}", name);
    co_return;
  }
  if (hooks.state->is_in_cooldown(app)) {
    say(hooks, "runner.banner_skipped reason=cooldown app={}", name);
    co_return;
  }
  if (!co_await signed_in_with_retries(hooks)) {
    say(hooks, "runner.banner_skipped reason=signed_out app={}", name);
    co_return;
  }
  co_await show_and_emit(hooks, app, "runner");
}

void on_meeting_ended(const Hooks& hooks, std::string_view mode) {
  hooks.state->clear_pending_banner();
  hooks.hide_banner(mode == "runner");
  if (const Status sent = hooks.emit(ended_event, "null"); sent.has_value()) {
    say(hooks, "{}.emit ok=meeting-ended", mode);
  } else {
    say(hooks, "{}.emit_failed event=meeting-ended err={}", mode, sent.error());
  }
}

std::string optional_seconds(std::optional<core::clock::MonoTime> since,
                             core::clock::MonoTime now) {
  if (!since.has_value()) return "None";
  return fmt::format("Some({})", duration_cast<seconds>(now - *since).count());
}

}  // namespace

boost::asio::awaitable<void> run(Hooks hooks_in, PlatformDetector detector) {
  const Hooks hooks = with_defaults(std::move(hooks_in));
  say(hooks, "runner.start platform={} poll_ms={} hysteresis_s={}", detector.name,
      poll_interval.count(), hysteresis.count());
  const auto busy = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t tick = 0;
  std::optional<MeetingApp> active;
  std::optional<core::clock::MonoTime> lost_since;
  while (hooks.keep_running()) {
    co_await hooks.sleep(poll_interval);
    ++tick;
    const std::optional<MeetingApp> detected = co_await probe_once(hooks, detector, busy);
    if (tick % heartbeat_every == 0) {
      say(hooks, "runner.heartbeat tick={} active={} detected={} lost_since={}", tick,
          optional_name(active), optional_name(detected),
          optional_seconds(lost_since, hooks.clock->monotonic_now()));
    }
    if (!active.has_value() && !detected.has_value()) {
      lost_since.reset();
    } else if (!active.has_value()) {
      say(hooks, "runner.transition idle -> {}", display_name(*detected));
      active = detected;
      lost_since.reset();
      co_await on_meeting_started(hooks, *detected);
    } else if (!detected.has_value()) {
      const core::clock::MonoTime now = hooks.clock->monotonic_now();
      if (!lost_since.has_value()) lost_since = now;
      const auto elapsed = duration_cast<seconds>(now - *lost_since).count();
      if (elapsed >= hysteresis.count()) {
        say(hooks, "runner.transition {} -> idle (hysteresis {}s elapsed)", display_name(*active),
            hysteresis.count());
        active.reset();
        lost_since.reset();
        on_meeting_ended(hooks, "runner");
      } else if (elapsed != 0 && elapsed % 5 == 0) {
        say(hooks, "runner.tentative_lost app={} elapsed={}s (waiting for {}s)",
            display_name(*active), elapsed, hysteresis.count());
      }
    } else if (*active == *detected) {
      if (lost_since.has_value()) {
        say(hooks, "runner.recovered app={} (was tentatively lost, now seen again)",
            display_name(*active));
        lost_since.reset();
      }
    } else {
      say(hooks, "runner.transition {} -> {} (switch)", display_name(*active),
          display_name(*detected));
      active = detected;
      lost_since.reset();
      co_await on_meeting_started(hooks, *detected);
    }
  }
}

boost::asio::awaitable<void> run_legacy(Hooks hooks_in, PlatformDetector detector) {
  const Hooks hooks = with_defaults(std::move(hooks_in));
  say(hooks, "legacy.start platform={} poll_s={} hysteresis=disabled", detector.name,
      duration_cast<seconds>(legacy_poll_interval).count());
  const auto busy = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t tick = 0;
  std::optional<MeetingApp> active;
  while (hooks.keep_running()) {
    co_await hooks.sleep(legacy_poll_interval);
    ++tick;
    const std::optional<MeetingApp> detected = co_await probe_once(hooks, detector, busy);
    if (tick % legacy_heartbeat_every == 0) {
      say(hooks, "legacy.heartbeat tick={} active={} detected={}", tick, optional_name(active),
          optional_name(detected));
    }
    if (detected.has_value() && detected != active) {
      active = detected;
      const std::string_view name = display_name(*detected);
      hooks.release_gate();
      if (hooks.capture_running()) {
        say(hooks, "legacy.banner_skipped reason=capture_active app={}", name);
      } else if (hooks.state->is_in_cooldown(*detected)) {
        say(hooks, "legacy.banner_skipped reason=cooldown app={}", name);
      } else {
        co_await show_and_emit(hooks, *detected, "legacy");
      }
    } else if (!detected.has_value() && active.has_value()) {
      active.reset();
      on_meeting_ended(hooks, "legacy");
    }
  }
}

bool legacy_mode(const core::env::Env& env) {
  const std::optional<std::string> value = env.get(legacy_variable);
  return value.has_value() &&
         (*value == "1" || *value == "true" || *value == "TRUE" || *value == "yes");
}

void start(const core::env::Env& env, Hooks hooks, PlatformDetector event_driven,
           PlatformDetector legacy,
           const std::function<void(boost::asio::awaitable<void>)>& spawn) {
  hooks = with_defaults(std::move(hooks));
  if (legacy_mode(env)) {
    say(hooks, "boot mode=legacy ({}=1) — falling back to 2s poll, no hysteresis", legacy_variable);
    spawn(run_legacy(std::move(hooks), std::move(legacy)));
    return;
  }
  say(hooks, "boot mode=event_driven (1.5s poll, 30s hysteresis, audio-gated)");
  spawn(run(std::move(hooks), std::move(event_driven)));
}

}  // namespace meeting_detector::runner
