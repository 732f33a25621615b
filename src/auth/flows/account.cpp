/*
 * Ends or re-checks the signed-in session. sign_out() and delete_account() differ in order: the
 * first tears down locally and then notifies the back end in a detached coroutine, the second
 * needs the back end's consent before it touches local state. Deletion and an expired session both
 * go through force_local_logout(). The detached notices are counted under notices_mutex, so that
 * wait_for_logout_notices() can wait for the last of them. The `commands` functions run the same
 * flows with a default session context.
 */
#include "auth/flows/account.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "auth/flows/detail/account_teardown.h"
#include "auth/session/current_user.h"
#include "auth/session/local_logout.h"
#include "auth/session/validation.h"
#include "auth/token/storage.h"
#include "auth/user.h"
#include "core/blocking_pool.h"
#include "core/http_request.h"
#include "core/json.h"
#include "db/backend/backend.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace auth::flows::account {
namespace {

namespace http = core::http_client;
using detail::TeardownKind;

// The re-check's limit on the account-status request.
constexpr std::uint32_t refresh_limit_seconds = 5;

// Written as an object with the single member "user_id".
struct LogoutBody {
  std::string user_id;
};
constexpr auto json_record(core::json::Tag<LogoutBody>) {
  return core::json::record<LogoutBody>("LogoutBody",
                                        core::json::field<&LogoutBody::user_id>("user_id"));
}

// The logout notice's limit on its whole request: it runs after the user is
// signed out locally and must not keep anything waiting.
constexpr std::chrono::seconds logout_notice_timeout{10};

// POST {base}/api/auth/logout with the token the session had; the answer's body
// is not read.
boost::asio::awaitable<Status> send_logout(std::shared_ptr<const db::backend::BackendClient> client,
                                           std::string user_id, std::string token) {
  http::Request request;
  request.method = "POST";
  request.url = client->base_url() + "/api/auth/logout";
  request.timeout = logout_notice_timeout;
  request.headers.emplace_back("Authorization", "Bearer " + token);
  request.headers.emplace_back("Content-Type", "application/json");
  const LogoutBody body{std::move(user_id)};
  request.body = core::json::write(body);
  http::Outcome<http::Reply> reply = co_await http::exchange(client->client(), std::move(request));
  // An error here means no reply came at all; a reply with a failure status is reported separately
  // below.
  if (!reply.has_value()) co_return error(db::backend::send_failure_text(reply.error()));
  // Once the head arrived, the body does not matter.
  if (!http::is_success(reply->status)) {
    co_return error("Logout failed: " + http::status_text(reply->status));
  }
  co_return Status{};
}

// DELETE {base}/api/users/me; 404 counts as deleted.
boost::asio::awaitable<Status> send_delete(
    std::shared_ptr<const db::backend::BackendClient> client) {
  // The token comes from the client here, whereas send_logout() is handed one read earlier. The
  // deletion therefore has to run while the session still exists.
  Result<std::string> token = co_await client->access_token();
  if (!token.has_value()) co_return error(std::move(token).error());
  http::Request request;
  request.method = "DELETE";
  request.url = client->base_url() + "/api/users/me";
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  http::Outcome<http::Reply> reply = co_await http::exchange(client->client(), std::move(request));
  if (!reply.has_value()) co_return error(db::backend::send_failure_text(reply.error()));
  // Counting 404 as success lets a repeated attempt finish: if the first deletion worked but its
  // answer was lost, the second still reaches the local teardown.
  if (http::is_success(reply->status) || reply->status == 404) co_return Status{};
  // The body is empty when it could not be read.
  co_return error("API error " + http::status_text(reply->status) + ": " + reply->body);
}

// The logout notices still running (wait_for_logout_notices()).
std::mutex notices_mutex;
// Signalled after each notice that ends; the waiter checks the count itself.
std::condition_variable notices_idle;
std::size_t notices_in_flight = 0;  // guarded by notices_mutex

// Call it before the notice is spawned. Counted any later, a notice could be under way while
// wait_for_logout_notices() sees 0 and returns.
void notice_started() {
  std::lock_guard lock(notices_mutex);
  ++notices_in_flight;
}

// Runs once for each notice_started(); a missed call would leave the count above 0 and the waiter
// blocked. The lock is released before the wake-up, so a woken waiter need not queue for it.
void notice_ended() {
  {
    std::lock_guard lock(notices_mutex);
    --notices_in_flight;
  }
  notices_idle.notify_all();
}

// Takes its arguments by value because it goes on after sign_out() has returned. A failure ends in
// the log, as no caller is left to receive it.
boost::asio::awaitable<void> notify_logout(std::shared_ptr<const db::backend::BackendClient> client,
                                           std::string user_id, std::string token) {
  Status notified = co_await send_logout(std::move(client), std::move(user_id), std::move(token));
  if (notified.has_value()) {
    logging::write("[auth] Backend logout successful");
  } else {
    logging::write("[auth] Backend logout failed (non-fatal): {}", notified.error());
  }
}

// Loading blocks, so it is moved to the blocking pool and the executor's thread stays free
// meanwhile.
boost::asio::awaitable<Result<token::Tokens>> load_record() {
  auto load = [] { return token::storage::load(); };
  co_return co_await core::async::run_blocking(load);
}

}  // namespace

// Signs out locally first and tells the back end afterwards, so an unreachable server does not
// hold the user back. The returned status is that of the local teardown alone.
boost::asio::awaitable<Status> sign_out(std::shared_ptr<platform::desktop::Desktop> app,
                                        std::shared_ptr<state::AppStateManager> manager,
                                        session::Context context) {
  const session::Context ctx = session::resolved(std::move(context));
  logging::write("[auth] sign_out: notifying backend and clearing tokens");
  // What the notice needs, read before the teardown deletes it.
  Result<token::Tokens> tokens = co_await load_record();
  // A sign-out the user asked for passes no reason, unlike the forced logouts below.
  std::optional<std::string> no_message;
  Status ended = co_await detail::local_teardown(std::move(app), std::move(manager),
                                                 std::move(no_message), TeardownKind::sign_out);
  // If the teardown fails, no notice is sent, so the back end is not told of a logout that did not
  // complete here.
  if (!ended.has_value()) co_return ended;
  // A record that could not be loaded, or that lacks the id or the token, only costs the notice;
  // the sign-out still succeeds. The same holds below when no client can be had.
  if (tokens.has_value() && tokens->user_id.has_value() &&
      tokens->backend_access_token.has_value()) {
    Result<std::shared_ptr<const db::backend::BackendClient>> client = ctx.backend();
    if (client.has_value()) {
      const auto executor = co_await boost::asio::this_coro::executor;
      notice_started();
      // Started but not awaited. The completion handler also runs when the coroutine ends by an
      // exception, so the count goes down either way and the exception is dropped.
      boost::asio::co_spawn(executor,
                            notify_logout(std::move(*client), std::move(*tokens->user_id),
                                          std::move(*tokens->backend_access_token)),
                            [](const std::exception_ptr&) { notice_ended(); });
    }
  }
  co_return Status{};
}

// Blocks the calling thread without a limit of its own. Another thread must be running the
// executor of the notices: called on its only thread, this would keep them from finishing and
// never return.
void wait_for_logout_notices() {
  std::unique_lock lock(notices_mutex);
  notices_idle.wait(lock, [] { return notices_in_flight == 0; });
}

// Deletes the account on the back end and only then ends the local session. Every failure up to
// and including the deletion returns early and leaves the user signed in, so the request can be
// tried again.
boost::asio::awaitable<Status> delete_account(std::shared_ptr<platform::desktop::Desktop> app,
                                              std::shared_ptr<state::AppStateManager> manager,
                                              session::Context context) {
  const session::Context ctx = session::resolved(std::move(context));
  logging::write("[auth] delete_account: requesting backend account deletion");
  auto read_id = [] { return auth::get_current_user_id(); };
  Result<std::optional<std::string>> user_id = co_await core::async::run_blocking(read_id);
  // Two different cases: the id could not be read, or it was read and there is none.
  if (!user_id.has_value()) co_return error(std::move(user_id).error());
  if (!user_id->has_value()) co_return error("User not logged in");
  Result<std::shared_ptr<const db::backend::BackendClient>> client = ctx.backend();
  if (!client.has_value()) co_return error(std::move(client).error());
  Status deleted = co_await send_delete(std::move(*client));
  if (!deleted.has_value()) {
    logging::write("[auth] delete_account: backend deletion failed: {}", deleted.error());
    co_return deleted;
  }
  logging::write(
      "[auth] delete_account: backend deletion ok for user {}; tearing down local session",
      **user_id);
  std::optional<std::string> reason = std::string(account_deleted_reason);
  // The account is already gone at this point, so an error returned from here concerns only the
  // local teardown.
  co_return co_await force_local_logout(std::move(app), std::move(manager), std::move(reason));
}

// Ends the session without asking the back end. `reason` is handed on to the teardown; this file
// passes account_deleted_reason or session_expired_reason.
boost::asio::awaitable<Status> force_local_logout(std::shared_ptr<platform::desktop::Desktop> app,
                                                  std::shared_ptr<state::AppStateManager> manager,
                                                  std::optional<std::string> reason) {
  logging::write("[auth] force_local_logout: clearing local session");
  co_return co_await detail::local_teardown(std::move(app), std::move(manager), std::move(reason),
                                            TeardownKind::forced);
}

// Validates the session with the back end, then announces the profile from the stored record. Only
// a valid or deactivated account gets that far; a network error leaves the session alone, and an
// expired one is torn down.
boost::asio::awaitable<Status> refresh_user_profile(std::shared_ptr<platform::desktop::Desktop> app,
                                                    std::shared_ptr<state::AppStateManager> manager,
                                                    session::Context context) {
  using Kind = session::validation::ValidationResult::Kind;
  const session::Context ctx = session::resolved(std::move(context));
  Result<session::validation::ValidationResult> outcome =
      co_await session::validation::validate_session(refresh_limit_seconds, ctx);
  if (!outcome.has_value()) co_return error(std::move(outcome).error());
  switch (outcome->kind) {
    // Deactivated is not an error here: the new is_active value is in the stored record, and the
    // update sent below is built from that.
    case Kind::valid:
    case Kind::deactivated:
      break;
    case Kind::network_error:
      // A timeout keeps its bare text, so a caller can tell it from the other network errors,
      // which get a prefix.
      if (outcome->message == "Timeout") co_return error("Timeout");
      co_return error("Backend error: " + outcome->message);
    case Kind::expired: {
      // The caller gets the same error whether or not this teardown succeeds, so its status is
      // discarded.
      std::optional<std::string> reason = std::string(session_expired_reason);
      (void)co_await force_local_logout(std::move(app), std::move(manager), std::move(reason));
      co_return error("Backend error: session no longer accepted");
    }
  }
  // The check has stored is_active and its time.
  Result<token::Tokens> stored = co_await load_record();
  // The profile is built from the record as re-read after the check; if that read fails, no update
  // is sent.
  if (!stored.has_value()) co_return error(std::move(stored).error());
  auth::emit_user_updated(*app, user::UserProfile::from_tokens(*stored));
  co_return Status{};
}

// Registers the forced logout with the session layer, which can then end a session without
// depending on this one.
void install() { session::set_local_logout_handler(&force_local_logout); }

}  // namespace auth::flows::account

namespace auth::flows::account::commands {

boost::asio::awaitable<Status> sign_out(std::shared_ptr<platform::desktop::Desktop> app,
                                        std::shared_ptr<state::AppStateManager> manager) {
  // Named: a default argument built in a co_await statement is unsafe on g++ 12.
  session::Context context;
  // The `account::` is needed: an unqualified sign_out would find this two-argument function first
  // and not compile. The same goes for the two commands below.
  co_return co_await account::sign_out(std::move(app), std::move(manager), std::move(context));
}

boost::asio::awaitable<Status> delete_account(std::shared_ptr<platform::desktop::Desktop> app,
                                              std::shared_ptr<state::AppStateManager> manager) {
  // Named: a default argument built in a co_await statement is unsafe on g++ 12.
  session::Context context;
  // Only the context is filled in here; the status, including "User not logged in", is passed on
  // unchanged.
  co_return co_await account::delete_account(std::move(app), std::move(manager),
                                             std::move(context));
}

boost::asio::awaitable<Status> refresh_user_profile(
    std::shared_ptr<platform::desktop::Desktop> app,
    std::shared_ptr<state::AppStateManager> manager) {
  // Named: a default argument built in a co_await statement is unsafe on g++ 12.
  session::Context context;
  // As above, the empty context goes through session::resolved() in the called function before it
  // is used.
  co_return co_await account::refresh_user_profile(std::move(app), std::move(manager),
                                                   std::move(context));
}

}  // namespace auth::flows::account::commands
