// The session checks that run in the background (auth::session::background): the retry
// wrapper around one check, the long-running poll that checks after every pause
// of 30 minutes, and the one-shot check made right after a quick start. Each turns
// the outcome into the application status (auth/state/app_state.h), each change a
// set() followed by emit_change().
//
// A check records the session generation before it starts and drops its outcome
// when the generation has changed by the time it ends ("[background] Session
// changed during validation, skipping result"), so a late answer for an old
// session never changes the status of a newer one.
//
// Poll: at most one per process. It sleeps first (its first check comes 30
// minutes after it starts), ends when it wakes to find the status Unauthenticated
// or when a check finds the session expired, and otherwise goes on, also into a
// session signed in after a sign-out within the pause. When it ends, normally or
// because its runtime drops it, it clears the running flag and logs
// "[background] Poll stopped".
//
// Threads: the spawn calls may be made from any thread and return at once; the
// tasks run on the context's runtime and nobody waits for them. The manager and
// the application handle are shared with the tasks for as long as they run.
#pragma once
#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "auth/session/context.h"
#include "auth/session/validation.h"
#include "core/result.h"

namespace platform::desktop {
class Desktop;
}
namespace auth::state {
class AppStateManager;
}

namespace auth::session::background {

// The limits of the three tries of one session check, in order.
inline constexpr std::array<std::uint32_t, 3> check_limits_seconds = {10, 30, 60};
// The poll's pause before each check.
inline constexpr std::chrono::seconds poll_pause{1800};

using Check = std::function<boost::asio::awaitable<Result<validation::ValidationResult>>(
    std::uint32_t limit_seconds)>;

// Runs `check` with the limits 10, 30 and 60 s in turn, without pause, while it
// answers NetworkError, logging each "[background] Session check got no answer
// (try {n} of 3, {limit}s): {message}"; returns the first other result, or the
// third NetworkError.
boost::asio::awaitable<Result<validation::ValidationResult>> check_session_with(Check check);
// check_session_with() applied to validate_session().
boost::asio::awaitable<Result<validation::ValidationResult>> check_session(
    session::Context context = {});

// Starts the poll unless one runs ("[background] Poll already running, skipping
// spawn"). After each pause it acts on check_session():
//   status Unauthenticated on waking -> "[background] User logged out, stopping poll"; ends
//   an error text      -> "[background] Validation error: {}"; status unchanged
//   Valid              -> Online, only when the status was not Online
//                         ("[background] Backend reachable again → ONLINE")
//   Deactivated        -> Suspended "Your account has been deactivated. Contact support."
//   NetworkError       -> Offline "You're offline." ("[background] Network error: {} → OFFLINE")
//   Expired            -> the session ends locally through the installed local-logout
//                         handler (local_logout.h), Unauthenticated "Session expired.";
//                         without one: generation raised, stored sign-in deleted,
//                         Unauthenticated "Session expired.", `auth:logged_out`. The poll ends
void spawn_background_poll(std::shared_ptr<platform::desktop::Desktop> app,
                           std::shared_ptr<state::AppStateManager> manager,
                           session::Context context = {});

// Starts one check and acts on it: Valid -> Online; Deactivated -> Suspended
// "Account deactivated."; NetworkError or an error text -> Offline; Expired -> the
// session ends locally (through the local-logout handler when one is installed),
// Unauthenticated, `auth:logged_out`. No message otherwise.
void spawn_background_validation(std::shared_ptr<platform::desktop::Desktop> app,
                                 std::shared_ptr<state::AppStateManager> manager,
                                 session::Context context = {});

// Whether a poll task exists.
bool is_poll_running();

}  // namespace auth::session::background
