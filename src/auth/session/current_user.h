// Who is signed in (namespace auth). The answers come from the stored sign-in
// record, not from the back end, so a user checked within the last hour sees the
// dashboard at once; an older session is checked first.
//
//   get_current_user()       the signed-in user's profile, or none; sets the
//                            application status and starts the background checks
//   require_logged_in()      the user id, or "Unauthorized"
//   get_current_user_id()    the user id if any, or the store's error text
//   emit_user_updated()      `user:updated` with a profile
//
// A session is fresh while now - last_verified_at <= 3600 s (also when
// last_verified_at lies in the future), stale from 3601 s on.
//
// Threads: get_current_user is a coroutine for any strand of the runtime;
// require_logged_in and get_current_user_id block while the store reads (any
// thread, the blocking pool included); the emits may be called from any thread.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/session/context.h"
#include "auth/user.h"
#include "core/result.h"

namespace platform::desktop {
class Desktop;
}
namespace auth::state {
class AppStateManager;
}

namespace auth {

inline constexpr std::string_view user_updated_event = "user:updated";
// The oldest check (seconds) that still counts as fresh.
inline constexpr std::int64_t fresh_session_seconds = 3600;

// Sets Loading, then, from the stored record:
//   none (or the store fails)     -> Unauthenticated; no user
//   fresh, active / inactive      -> Online / Suspended "Account deactivated."; the one-shot
//                                    background check and the poll start; the profile
//   stale: one check, limit 5 s:
//     an error text               -> Offline; the profile
//     Valid                       -> Online; the poll starts; the profile (reloaded)
//     Deactivated                 -> Suspended "Your account has been deactivated. Contact
//                                    support."; the profile (reloaded)
//     NetworkError                -> Offline "You're offline. AI features unavailable."; the
//                                    profile
//     Expired                     -> the session ends locally through the installed
//                                    local-logout handler (local_logout.h) with the message
//                                    "Session expired. Please sign in again."; no user, or
//                                    the handler's error text. Without a handler: generation
//                                    raised, stored sign-in deleted, Unauthenticated with
//                                    that message, no `auth:logged_out`; when deleting
//                                    fails, its error text (the status stays Loading).
boost::asio::awaitable<Result<std::optional<user::UserProfile>>> get_current_user(
    std::shared_ptr<platform::desktop::Desktop> app,
    std::shared_ptr<state::AppStateManager> manager, session::Context context = {});

// The stored record's user id; "Unauthorized" without a record or a user id.
Result<std::string> require_logged_in();
// The stored record's user id, possibly none; the store's error text unchanged.
Result<std::optional<std::string>> get_current_user_id();

// Emits `user:updated` with the profile; logs "[auth] ✅ user:updated emitted for
// {email}" or "[auth] Failed to emit user:updated event: {}".
void emit_user_updated(platform::desktop::Desktop& app, const user::UserProfile& profile);
// emit_user_updated() with the stored record's profile; nothing without a record.
void emit_cached_user_updated(platform::desktop::Desktop& app);

}  // namespace auth
