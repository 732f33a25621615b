/*
 * Checks the session away from the caller's thread and turns the outcome into an application
 * status change. Both spawn functions resolve the context, start a detached coroutine on its
 * runtime and return. The repeating poll and the one-shot check share check_session(), which runs
 * validation through the retry loop, and both compare the session generation around it before
 * acting. A process-wide atomic flag admits one poll at a time, and a guard object travelling with
 * the poll's coroutine clears it; the one-shot check neither reads nor sets that flag.
 */
#include "auth/session/background.h"

#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "auth/session/detail/expiry.h"
#include "auth/session/local_logout.h"
#include "auth/state/app_state.h"
#include "auth/token/refresh_session.h"
#include "core/runtime.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace auth::session::background {
namespace {

namespace refresh_session = auth::token::refresh::session;
using state::AppState;
using validation::ValidationResult;
using Kind = ValidationResult::Kind;

// POLL_RUNNING: true while a poll task exists.
std::atomic<bool> poll_running{false};

// Owned by the poll task (a parameter of its frame, so that it goes with the
// frame even when the runtime drops the task before it started): clears the flag
// when the task ends, however it ends, exactly once.
class ResetOnDrop {
 public:
  ResetOnDrop() = default;
  // Moving hands over the duty to clear the flag: the source is disarmed, so of all the guards in
  // one chain of moves only the last one acts in its destructor.
  ResetOnDrop(ResetOnDrop&& other) noexcept : armed_(std::exchange(other.armed_, false)) {}
  ResetOnDrop& operator=(ResetOnDrop&&) = delete;
  ~ResetOnDrop() {
    if (!armed_) return;
    poll_running.store(false);
    logging::write("[background] Poll stopped");
  }

 private:
  bool armed_ = true;
};

constexpr std::string_view deactivated_text = "Your account has been deactivated. Contact support.";

// The parameters are taken by value so that the coroutine frame owns them; the spawning function
// has long returned when the first pause ends.
boost::asio::awaitable<void> poll(ResetOnDrop reset,
                                  std::shared_ptr<platform::desktop::Desktop> app,
                                  std::shared_ptr<state::AppStateManager> manager,
                                  session::Context ctx) {
  // From here the local guard is the armed one, so the flag clears when the body is left. A frame
  // destroyed before its first resume never gets here, and then the parameter clears it.
  const ResetOnDrop owned = std::move(reset);
  for (;;) {
    co_await ctx.timer->sleep(poll_pause);
    const AppState previous = manager->get().state;
    if (previous == AppState::unauthenticated) {
      logging::write("[background] User logged out, stopping poll");
      co_return;
    }
    // Read after the pause, not before it, so that only a change during the check itself discards
    // the outcome. With 4 here and 5 afterwards, even a valid result is dropped and the loop
    // sleeps again.
    const std::uint64_t generation = refresh_session::session_generation();
    Result<ValidationResult> outcome = co_await check_session(ctx);
    if (refresh_session::session_generation() != generation) {
      logging::write("[background] Session changed during validation, skipping result");
      continue;
    }
    if (!outcome.has_value()) {
      logging::write("[background] Validation error: {}", outcome.error());
      continue;
    }
    switch (outcome->kind) {
      case Kind::valid:
        // The status was read before the check. A poll that finds the session still valid while
        // online therefore changes nothing, whereas an offline or suspended status goes back to
        // online.
        if (previous != AppState::online) {
          logging::write("[background] Backend reachable again \xE2\x86\x92 ONLINE");
          manager->change(*app, AppState::online, std::nullopt);
        }
        break;
      case Kind::deactivated:
        logging::write("[background] Account deactivated detected \xE2\x86\x92 SUSPENDED");
        manager->change(*app, AppState::suspended, std::string(deactivated_text));
        break;
      case Kind::network_error:
        logging::write("[background] Network error: {} \xE2\x86\x92 OFFLINE", outcome->message);
        manager->change(*app, AppState::offline, "You're offline.");
        break;
      case Kind::expired:
        logging::write("[background] Session expired \xE2\x86\x92 forcing logout");
        // An installed handler receives the message and takes over the whole local sign-out; the
        // steps below run only without one, or the sign-out would be done twice.
        if (const session::LocalLogoutHandler teardown = session::local_logout_handler()) {
          std::optional<std::string> message = "Session expired.";
          (void)co_await teardown(app, manager, std::move(message));
          co_return;
        }
        (void)co_await session::detail::forget_expired_session();
        // Comes after the awaited removal of the session, so the sign-out is announced only once
        // that step has finished.
        manager->change(*app, AppState::unauthenticated, "Session expired.");
        session::detail::announce_logged_out(*app);
        co_return;
    }
  }
}

boost::asio::awaitable<void> validate_once(std::shared_ptr<platform::desktop::Desktop> app,
                                           std::shared_ptr<state::AppStateManager> manager,
                                           session::Context ctx) {
  const std::uint64_t generation = refresh_session::session_generation();
  Result<ValidationResult> outcome = co_await check_session(ctx);
  if (refresh_session::session_generation() != generation) {
    logging::write("[background] Session changed during validation, skipping result");
    co_return;
  }
  if (!outcome.has_value()) {
    manager->change(*app, AppState::offline, std::nullopt);
    co_return;
  }
  switch (outcome->kind) {
    case Kind::valid:
      // Set without looking at the current status, unlike in the poll.
      manager->change(*app, AppState::online, std::nullopt);
      break;
    case Kind::deactivated:
      manager->change(*app, AppState::suspended, "Account deactivated.");
      break;
    case Kind::network_error:
      manager->change(*app, AppState::offline, std::nullopt);
      break;
    case Kind::expired:
      if (const session::LocalLogoutHandler teardown = session::local_logout_handler()) {
        std::optional<std::string> no_message;
        (void)co_await teardown(app, manager, std::move(no_message));
        break;
      }
      (void)co_await session::detail::forget_expired_session();
      manager->change(*app, AppState::unauthenticated, std::nullopt);
      session::detail::announce_logged_out(*app);
      break;
  }
}

}  // namespace

boost::asio::awaitable<Result<ValidationResult>> check_session_with(Check check) {
  Result<ValidationResult> outcome = ValidationResult::network_error("Timeout");
  for (std::size_t i = 0; i < check_limits_seconds.size(); ++i) {
    const std::uint32_t limit = check_limits_seconds[i];
    outcome = co_await check(limit);
    // Only a network error leads to another try; an error text ends the loop like a real answer.
    // If the 10 s try gets a network error and the 30 s try gets valid, valid is returned and the
    // 60 s try never runs.
    if (!outcome.has_value() || outcome->kind != Kind::network_error) co_return outcome;
    logging::write("[background] Session check got no answer (try {} of {}, {}s): {}", i + 1,
                   check_limits_seconds.size(), limit, outcome->message);
  }
  co_return outcome;
}

boost::asio::awaitable<Result<ValidationResult>> check_session(session::Context context) {
  // The callable keeps the context for all tries, and check_session_with() holds the callable in
  // its own frame until the last one ends.
  Check check = [context = std::move(context)](std::uint32_t limit) {
    return validation::validate_session(limit, context);
  };
  co_return co_await check_session_with(std::move(check));
}

void spawn_background_poll(std::shared_ptr<platform::desktop::Desktop> app,
                           std::shared_ptr<state::AppStateManager> manager,
                           session::Context context) {
  // Testing and setting in one atomic step means that of two simultaneous callers just one sees
  // false and goes on.
  if (poll_running.exchange(true)) {
    logging::write("[background] Poll already running, skipping spawn");
    return;
  }
  session::Context ctx = session::resolved(std::move(context));
  // Created only by the caller that won the flag, so a skipped spawn cannot clear the flag of the
  // running poll.
  ResetOnDrop reset;
  core::async::Runtime& runtime = *ctx.runtime;
  (void)runtime.spawn(poll(std::move(reset), std::move(app), std::move(manager), std::move(ctx)));
}

void spawn_background_validation(std::shared_ptr<platform::desktop::Desktop> app,
                                 std::shared_ptr<state::AppStateManager> manager,
                                 session::Context context) {
  session::Context ctx = session::resolved(std::move(context));
  core::async::Runtime& runtime = *ctx.runtime;
  (void)runtime.spawn(validate_once(std::move(app), std::move(manager), std::move(ctx)));
}

// Already true between the spawn call and the task's first step, since the flag is set before the
// task is created.
bool is_poll_running() { return poll_running.load(); }

}  // namespace auth::session::background
