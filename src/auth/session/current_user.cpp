/*
 * Derives the signed-in user and the application status from the stored token record.
 * get_current_user sets Loading, reads the record and branches on the age of the last check: a
 * fresh record answers at once and leaves the checking to background tasks, while a stale one
 * waits for validate_session first. That check may rewrite or end the session, so the stale path
 * reads the record again before it answers. The plain functions below it read the store on the
 * caller's thread or only emit an event.
 */
#include "auth/session/current_user.h"

#include <utility>

#include "auth/session/background.h"
#include "auth/session/detail/expiry.h"
#include "auth/session/local_logout.h"
#include "auth/session/validation.h"
#include "auth/state/app_state.h"
#include "auth/token/storage.h"
#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace auth {
namespace {

using session::validation::ValidationResult;
using state::AppState;

// The stale path's single check.
constexpr std::uint32_t stale_check_limit_seconds = 5;

// The store blocks while it reads, so the load runs on the blocking pool and the coroutine's
// strand stays free.
boost::asio::awaitable<Result<token::Tokens>> load_record() {
  auto load = [] { return token::storage::load(); };
  co_return co_await core::async::run_blocking(load);
}

}  // namespace

boost::asio::awaitable<Result<std::optional<user::UserProfile>>> get_current_user(
    std::shared_ptr<platform::desktop::Desktop> app,
    std::shared_ptr<state::AppStateManager> manager, session::Context context) {
  // Resolved once, so that the check and the background tasks started below work with the same
  // clock, timer, client source and runtime.
  const session::Context ctx = session::resolved(std::move(context));
  manager->change(*app, AppState::loading, std::nullopt);
  Result<token::Tokens> tokens = co_await load_record();
  // Any load error counts as signed out here and its text is dropped; get_current_user_id is the
  // call that passes it on.
  if (!tokens.has_value()) {
    manager->change(*app, AppState::unauthenticated, std::nullopt);
    co_return std::optional<user::UserProfile>();
  }
  user::UserProfile profile = user::UserProfile::from_tokens(*tokens);
  logging::write("[auth] get_current_user: logged in as {} (user_id: {})", tokens->email,
                 tokens->user_id.value_or("none"));
  // With now = 10000, a last_verified_at of 6400 gives 3600 (fresh) and 6399 gives 3601 (stale);
  // 10500 gives -500, which also passes the test below as fresh.
  const std::int64_t age =
      token::saturating_sub(ctx.clock->unix_seconds(), tokens->last_verified_at);

  if (age <= fresh_session_seconds) {
    logging::write("[auth] Session is fresh (<1h), showing dashboard immediately");
    if (tokens->is_active) {
      manager->change(*app, AppState::online, std::nullopt);
    } else {
      manager->change(*app, AppState::suspended, "Account deactivated.");
    }
    // Both tasks start for an inactive record too, unlike the stale path, where a deactivated
    // answer starts no poll.
    session::background::spawn_background_validation(app, manager, ctx);
    session::background::spawn_background_poll(app, manager, ctx);
    co_return profile;
  }

  logging::write("[auth] Session is stale (>1h old), validating before showing dashboard...");
  Result<ValidationResult> outcome =
      co_await session::validation::validate_session(stale_check_limit_seconds, ctx);
  // An error here means that the record could not be loaded or updated, had no user id, or that
  // there was no back-end client. A failed request arrives as the network_error kind instead.
  // Either way the user keeps the profile and goes offline.
  if (!outcome.has_value()) {
    logging::write("[auth] Validation error: {}", outcome.error());
    manager->change(*app, AppState::offline, std::nullopt);
  } else {
    switch (outcome->kind) {
      case ValidationResult::Kind::valid:
        manager->change(*app, AppState::online, std::nullopt);
        session::background::spawn_background_poll(app, manager, ctx);
        break;
      case ValidationResult::Kind::deactivated:
        manager->change(*app, AppState::suspended,
                        "Your account has been deactivated. Contact support.");
        break;
      case ValidationResult::Kind::network_error:
        logging::write("[auth] Validation failed (network): {}", outcome->message);
        manager->change(*app, AppState::offline, "You're offline. AI features unavailable.");
        break;
      case ValidationResult::Kind::expired: {
        logging::write("[auth] Session expired (401/404), forcing logout");
        // No status is set on this branch, because the handler sets Unauthenticated with the
        // message itself.
        if (const session::LocalLogoutHandler teardown = session::local_logout_handler()) {
          std::optional<std::string> message = "Session expired. Please sign in again.";
          Status ended = co_await teardown(app, manager, std::move(message));
          if (!ended.has_value()) co_return error(std::move(ended).error());
          co_return std::optional<user::UserProfile>();
        }
        // The status changes only after the deletion has succeeded; a failure returns first, so
        // the user is not told to sign in again while the old record is still stored.
        Status forgotten = co_await session::detail::forget_expired_session();
        if (!forgotten.has_value()) co_return error(std::move(forgotten).error());
        manager->change(*app, AppState::unauthenticated, "Session expired. Please sign in again.");
        co_return std::optional<user::UserProfile>();
      }
    }
  }
  // A successful check has just updated the record.
  if (Result<token::Tokens> fresh = co_await load_record(); fresh.has_value()) {
    // The profile above was built before the check, which may have rewritten the record. If this
    // second load fails, the earlier profile is returned and not an error.
    profile = user::UserProfile::from_tokens(*fresh);
  }
  co_return profile;
}

// A store failure, a missing record and a record without a user id all give the same text, so
// callers cannot tell them apart.
Result<std::string> require_logged_in() {
  Result<token::Tokens> tokens = token::storage::load();
  if (!tokens.has_value() || !tokens->user_id.has_value()) return error("Unauthorized");
  return std::move(*tokens->user_id);
}

Result<std::optional<std::string>> get_current_user_id() {
  BV_ASSIGN_OR_RETURN(token::Tokens tokens, token::storage::load());
  return std::move(tokens.user_id);
}

void emit_user_updated(platform::desktop::Desktop& app, const user::UserProfile& profile) {
  // The function returns nothing, so a failed emit shows up in the log alone and the caller
  // carries on.
  if (Status emitted = app.emit(user_updated_event, core::json::write(profile));
      !emitted.has_value()) {
    logging::write("[auth] Failed to emit user:updated event: {}", emitted.error());
    return;
  }
  logging::write("[auth] \xE2\x9C\x85 user:updated emitted for {}", profile.email);
}

void emit_cached_user_updated(platform::desktop::Desktop& app) {
  Result<token::Tokens> tokens = token::storage::load();
  if (!tokens.has_value()) return;
  emit_user_updated(app, user::UserProfile::from_tokens(*tokens));
}

}  // namespace auth
