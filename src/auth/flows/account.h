// The end of a session (auth::flows::account): the user signs out, the user
// deletes the account, or the system ends the session because the back end no
// longer accepts it. All three take one local teardown, in this order:
//
//    1 raise the session generation (work in flight for the old session drops
//      its result)
//    2 empty the token cache and delete the stored sign-in; when deleting fails,
//      stop with "Failed to clear tokens: {}" (the generation stays raised)
//    3 TeardownStep::clear_capture_request   the meeting detector's queued start
//    4 TeardownStep::reset_retrieval         the retrieval database
//    5 TeardownStep::drop_read_connection    the read connection and key caches
//    6 TeardownStep::clear_mcp_tokens        the MCP client-token cache
//    7 status Unauthenticated (sign-out: no message; forced: the reason)
//    8 `auth:logged_out` with a null payload
//    9 on the main loop: close the "dashboard" and "main" windows and every other
//      window with a webview but the summary window's; then
//      TeardownStep::end_meeting; then send the summary window's page to
//      "/summary", where the interface shows its sign-in screen
//
// Steps 3 to 6 and 9's end_meeting belong to other subsystems: each registers its
// listener at start-up with add_teardown_listener(), and the teardown runs them at
// their step whatever the order of registration (several listeners of one step in
// the order they were added). A listener that throws is logged and skipped.
//
// Threads: the operations are coroutines for any strand of the runtime. Steps 2
// to 6 run on the blocking pool (listeners of steps 3 to 6 there too); the window
// requests of step 9 and the end_meeting listeners run on the main loop after the
// operation has returned (a request the loop no longer takes is dropped). The
// registry may be used from any thread.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/session/context.h"
#include "core/result.h"

namespace platform::desktop {
class Desktop;
}
namespace auth::state {
class AppStateManager;
}

namespace auth::flows::account {

inline constexpr std::string_view logged_out_event = "auth:logged_out";
// The status message of a deleted account's sign-out.
inline constexpr std::string_view account_deleted_reason = "account_deleted";
// The status message when the back end refuses the session on a re-check.
inline constexpr std::string_view session_expired_reason = "Session expired. Please sign in again.";

// The teardown's steps that other subsystems own, in the order they run.
enum class TeardownStep : std::uint8_t {
  clear_capture_request,  // 3
  reset_retrieval,        // 4
  drop_read_connection,   // 5
  clear_mcp_tokens,       // 6
  end_meeting,            // within 9, between the close requests and the redirect
};

using TeardownListener = std::function<void(platform::desktop::Desktop& app)>;
using TeardownListenerId = std::uint64_t;

TeardownListenerId add_teardown_listener(TeardownStep step, TeardownListener listener);
// Unknown ids are ignored.
void remove_teardown_listener(TeardownListenerId id);

// The command `sign_out`. Logs "[auth] sign_out: notifying backend and clearing
// tokens", reads the stored record's user id and back-end access token, and runs
// the teardown with no message at once, logging each close request ("[auth]
// sign_out: closed dashboard window", "... closed main/assist bar window", "...
// closed additional window: {label}"), the redirect ("[auth] sign_out: redirected
// summary window to login") and a failed emit ("[auth] Failed to emit
// auth:logged_out event: {}"). The user is signed out locally when the command
// returns, whatever the back end does. Only then, when the record had a user id
// and an access token and the back-end client exists, a task of its own POSTs
// {base}/api/auth/logout {"user_id": id} with that token, limited to 10 s and
// never refreshing it ("[auth] Backend logout successful", or "[auth] Backend
// logout failed (non-fatal): {}" with "Logout failed: {status}" or the network
// text).
boost::asio::awaitable<Status> sign_out(std::shared_ptr<platform::desktop::Desktop> app,
                                        std::shared_ptr<state::AppStateManager> manager,
                                        session::Context context = {});

// Blocks until every logout notice that sign_out() started has ended (test seam).
void wait_for_logout_notices();
// The command `delete_account`: DELETE {base}/api/users/me with the bearer token;
// 2xx or 404 deleted the account, and force_local_logout("account_deleted")
// follows. Errors, with the session left as it was: the store's text, "User not
// logged in", the client's creation text, or (logged "[auth] delete_account:
// backend deletion failed: {}") the token's text, the network text or "API error
// {status}: {body}".
boost::asio::awaitable<Status> delete_account(std::shared_ptr<platform::desktop::Desktop> app,
                                              std::shared_ptr<state::AppStateManager> manager,
                                              session::Context context = {});

// Logs "[auth] force_local_logout: clearing local session" and runs the teardown
// with `reason` as the status message, quietly (no window log lines, a failed emit
// ignored). Also the session checks' end of an expired session (install()).
boost::asio::awaitable<Status> force_local_logout(std::shared_ptr<platform::desktop::Desktop> app,
                                                  std::shared_ptr<state::AppStateManager> manager,
                                                  std::optional<std::string> reason);

// The command `refresh_user_profile`: the account-status check of
// auth/session/validation.h, limited to 5 s, which stores is_active and the check's
// time; then `user:updated` with the stored profile. Errors: the store's text, "No
// user_id in cached tokens", the client's creation text, "Timeout", "Backend
// error: {}" with the request's text; when the back end refused the session, the
// forced logout with "Session expired. Please sign in again." runs first and the
// error is "Backend error: session no longer accepted". The status is changed
// only by that logout.
boost::asio::awaitable<Status> refresh_user_profile(std::shared_ptr<platform::desktop::Desktop> app,
                                                    std::shared_ptr<state::AppStateManager> manager,
                                                    session::Context context = {});

// Makes force_local_logout the session checks' local-logout handler
// (auth/session/local_logout.h). Any thread; idempotent.
void install();

}  // namespace auth::flows::account

// The IPC command bodies (asynchronous; the application handle and the
// registered AppStateManager are injected).
namespace auth::flows::account::commands {

boost::asio::awaitable<Status> sign_out(std::shared_ptr<platform::desktop::Desktop> app,
                                        std::shared_ptr<state::AppStateManager> manager);
boost::asio::awaitable<Status> delete_account(std::shared_ptr<platform::desktop::Desktop> app,
                                              std::shared_ptr<state::AppStateManager> manager);
boost::asio::awaitable<Status> refresh_user_profile(
    std::shared_ptr<platform::desktop::Desktop> app,
    std::shared_ptr<state::AppStateManager> manager);

}  // namespace auth::flows::account::commands
