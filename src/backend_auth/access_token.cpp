/*
 * Finds a bearer token in the cheapest place that still has a valid one: the cache entry, then the
 * stored record, then a refresh request. Control runs from get_valid_access_token through
 * refresh_in_own_task and refresh_once to refresh_now, which sends the request. The cache and the
 * stored record are the state these steps share. The session generation is read before the record
 * and goes along to the writes, which ties a result to the session it began in. The clearing
 * functions empty the cache before they touch the record.
 */
#include "backend_auth/access_token.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "backend_auth/detail/store_pool.h"
#include "core/async_failure.h"
#include "core/async_mutex.h"
#include "core/async_oneshot.h"
#include "core/http_request.h"
#include "crash_reporting/crash_reporting.h"

namespace backend_auth {
namespace {

namespace http = core::http_client;
namespace session = auth::token::refresh::session;
using auth::token::Tokens;

// The refresh request's own limit on the whole request.
constexpr std::chrono::seconds refresh_timeout{120};

// ACCESS_TOKEN_CACHE: the last token handed out, for the generation it was made in.
struct CacheEntry {
  std::optional<std::string> token;  // absent: empty
  std::int64_t expiry = 0;
  std::uint64_t generation = 0;
};
// Held for short copies only and never across a co_await: a std::mutex must be unlocked by the
// thread that locked it, and a coroutine may resume on another.
std::mutex cache_mutex;
CacheEntry cache;  // guarded by cache_mutex

// Replaces the whole entry, so token, expiry and generation belong together. If the session has
// changed since the caller read `generation`, the entry goes in under the old number and the
// lookup in get_valid_access_token passes over it.
void fill_cache(std::string token, std::int64_t expiry, std::uint64_t generation) {
  std::lock_guard lock(cache_mutex);
  cache = CacheEntry{std::move(token), expiry, generation};
}

void empty_cache() {
  std::lock_guard lock(cache_mutex);
  cache = CacheEntry{};
}

// REFRESH_MUTEX. Never destroyed: refreshes may still wait on it at exit.
core::async::Mutex& refresh_mutex() {
  // Initialising a function static is thread-safe, so concurrent first callers get the same mutex.
  static auto* const mutex = new core::async::Mutex();
  return *mutex;
}

constexpr std::string_view session_changed_during_refresh = "session changed during token refresh";

// What a refused refresh tells the rest of the system (set_refusal_hook).
std::mutex refusal_mutex;
RefusalHook refusal;  // guarded by refusal_mutex

// Returns a copy, so the hook runs with refusal_mutex released and may call set_refusal_hook
// without a deadlock. The do-nothing default lets the caller invoke the result unchecked; calling
// an empty std::function would throw.
RefusalHook refusal_hook() {
  std::lock_guard lock(refusal_mutex);
  if (refusal) return refusal;
  return [](std::string_view) {};
}

using auth::token::backend_link::environment;
using auth::token::backend_link::Environment;

std::int64_t now_seconds(const Environment& env) { return env.clock->unix_seconds(); }

// The stored record, read on the token-store threads; any failure is NotLoggedIn.
boost::asio::awaitable<AuthResult<Tokens>> load_record() {
  auto read = [] { return auth::token::storage::load(); };
  Result<Tokens> tokens = co_await detail::run_store_call(std::move(read));
  if (!tokens.has_value()) co_return std::unexpected(AuthError::not_logged_in());
  co_return std::move(*tokens);
}

// Needs backend_refresh_token to be set, as it is dereferenced unchecked; refresh_now returns
// earlier when it is absent. Token "r1" and device "d1" give
// {"refresh_token":"r1","device_id":"d1"}; without a device id the key is left out, not written as
// null.
std::string refresh_body(const Tokens& tokens) {
  core::json::Writer writer;
  writer.begin_object();
  writer.key("refresh_token");
  writer.string(*tokens.backend_refresh_token);
  if (const std::optional<std::string> device = session::device_id()) {
    writer.key("device_id");
    writer.string(*device);
  }
  writer.end_object();
  return writer.take();
}

// Hands the refresh task's result (or why it did not finish) to the waiting caller.
struct RefreshDelivery {
  // Shared ownership keeps this handler copyable; each copy sends through the same sender.
  std::shared_ptr<core::async::OneshotSender<AuthResult<std::string>>> sender;
  void operator()(std::exception_ptr failure, AuthResult<std::string> result) const {
    // Tested first because co_spawn passes a default-constructed result beside an exception, and a
    // default std::expected holds a value: the caller would otherwise receive an empty token as a
    // success.
    if (failure) {
      sender->send(std::unexpected(AuthError::network("token refresh task failed: " +
                                                      core::async::describe_failure(failure))));
      return;
    }
    sender->send(std::move(result));
  }
};

// Starts refresh_once() as a task of its own on `executor` and waits for it. The
// task runs to its end even when this caller stops waiting.
boost::asio::awaitable<AuthResult<std::string>> refresh_in_own_task() {
  auto [sender, receiver] = core::async::make_oneshot<AuthResult<std::string>>();
  const auto executor = co_await boost::asio::this_coro::executor;
  RefreshDelivery delivery{
      std::make_shared<core::async::OneshotSender<AuthResult<std::string>>>(std::move(sender))};
  boost::asio::co_spawn(executor, refresh_once(), std::move(delivery));
  std::optional<AuthResult<std::string>> result = co_await receiver.receive();
  // An empty optional means no result was delivered at all, which is different from a delivered
  // AuthError.
  if (!result.has_value()) {
    co_return std::unexpected(AuthError::network("token refresh task failed: " +
                                                 std::string(core::async::task_cancelled_text)));
  }
  co_return std::move(*result);
}

}  // namespace

boost::asio::awaitable<AuthResult<std::string>> get_valid_access_token() {
  const Environment env = environment();
  // Read before the record. If a sign-in lands between the two, the entry filled below carries the
  // older number and no longer matches. Read afterwards, the old session's token could be cached
  // under the new number.
  const std::uint64_t generation = session::session_generation();
  {
    std::lock_guard lock(cache_mutex);
    // With the 60 s margin the header gives, an expiry of 1000 still serves at 939 but not at 940.
    if (cache.token.has_value() && cache.generation == generation &&
        auth::token::is_valid_at(now_seconds(env), cache.expiry)) {
      co_return *cache.token;
    }
  }
  AuthResult<Tokens> tokens = co_await load_record();
  if (!tokens.has_value()) co_return std::unexpected(std::move(tokens).error());
  if (!tokens->backend_access_token.has_value()) {
    co_return std::unexpected(AuthError::unauthenticated("backend tokens missing"));
  }
  if (!auth::token::is_valid_at(now_seconds(env), tokens->backend_access_expires_at)) {
    // The record loaded here is not handed on: another task may renew it meanwhile, so
    // refresh_once loads it again under the refresh lock.
    co_return co_await refresh_in_own_task();
  }
  fill_cache(*tokens->backend_access_token, tokens->backend_access_expires_at, generation);
  co_return *tokens->backend_access_token;
}

// The error kind survives only as a prefix such as "Network: ", so code that must branch on the
// kind needs get_valid_access_token instead.
boost::asio::awaitable<Result<std::string>> bearer_token() {
  AuthResult<std::string> token = co_await get_valid_access_token();
  if (!token.has_value()) co_return error(token.error().display());
  co_return std::move(*token);
}

boost::asio::awaitable<AuthResult<std::string>> refresh_once() {
  // Held until this coroutine ends, so it spans the request and the store write in refresh_now.
  // Released earlier, the next task could load the old record and send the same refresh token
  // again.
  const core::async::Mutex::Guard guard = co_await refresh_mutex().lock();
  const Environment env = environment();
  // Taken after the wait for the lock: a session change while queued would otherwise make
  // refresh_now drop an answer that belongs to the current session.
  const std::uint64_t generation = session::session_generation();
  AuthResult<Tokens> tokens = co_await load_record();
  if (!tokens.has_value()) co_return std::unexpected(std::move(tokens).error());
  if (tokens->backend_access_token.has_value() &&
      auth::token::is_valid_at(now_seconds(env), tokens->backend_access_expires_at)) {
    // A refresh that ran while this one waited has renewed it.
    fill_cache(*tokens->backend_access_token, tokens->backend_access_expires_at, generation);
    co_return *tokens->backend_access_token;
  }
  co_return co_await refresh_now(std::move(*tokens), generation);
}

// Takes no lock itself and relies on refresh_once holding the refresh lock; a direct call has no
// protection against a second refresh running beside it.
boost::asio::awaitable<AuthResult<std::string>> refresh_now(Tokens tokens,
                                                            std::uint64_t generation) {
  const Environment env = environment();
  if (!tokens.backend_refresh_token.has_value()) {
    co_return std::unexpected(AuthError::unauthenticated("no refresh token"));
  }
  // No margin applies here: with an expiry of 5000 the request is still sent at 4999 and refused
  // locally at 5000.
  if (tokens.backend_refresh_expires_at != 0 &&
      now_seconds(env) >= tokens.backend_refresh_expires_at) {
    co_return std::unexpected(AuthError::unauthenticated("refresh expired"));
  }
  Result<std::string> base = env.base_url();
  if (!base.has_value()) co_return std::unexpected(AuthError::storage(std::move(base).error()));

  Result<std::shared_ptr<http::Client>> client = http::shared_client();
  if (!client.has_value()) co_return std::unexpected(AuthError::network(std::move(client).error()));
  http::Request request{.method = "POST",
                        .url = *base + "/api/auth/refresh",
                        .headers = {{"Content-Type", "application/json"}},
                        .body = refresh_body(tokens),
                        .timeout = refresh_timeout};
  // Kept because the request is moved away in the next statement, while a decode error further
  // down still names the URL.
  const std::string url = request.url;
  http::Outcome<http::Reply> reply = co_await http::exchange(**client, std::move(request));
  if (!reply.has_value()) co_return std::unexpected(AuthError::network(reply.error().describe()));
  // Checked before the status, so a 401 whose body did not arrive whole counts as a network
  // failure and clears no tokens.
  if (reply->body_error.has_value()) {
    co_return std::unexpected(AuthError::network(reply->body_error->describe()));
  }

  // Comes before the status is looked at, so a 401 meant for an ended session neither clears
  // anything nor runs the refusal hook.
  if (session::session_generation() != generation) {
    co_return std::unexpected(AuthError::network(std::string(session_changed_during_refresh)));
  }
  if (reply->status == 401) {
    std::string code = refresh_refusal_code(reply->body);
    const auth::token::storage::SessionStamp stamp{generation, tokens.user_id};
    auto clear = [stamp] { return clear_backend_tokens_for(stamp); };
    Status cleared = co_await detail::run_store_call(std::move(clear));
    // The session changed between the check above and the clearing. Storage errors are plain text,
    // so this case is recognised by comparing with the storage constant. It returns before the
    // hook, since the refusal concerns the earlier session.
    if (!cleared.has_value() && cleared.error() == auth::token::storage::session_changed_text) {
      co_return std::unexpected(AuthError::network(std::string(session_changed_during_refresh)));
    }
    if (!cleared.has_value()) co_return std::unexpected(AuthError::storage(cleared.error()));
    // The back end no longer accepts this session: it ends here, and the
    // interface hears of it instead of showing a signed-in user with no token.
    auto tell = [code]() -> Status {
      refusal_hook()(code);
      return {};
    };
    (void)co_await detail::run_store_call(std::move(tell));
    // The hook's lambda captured its own copy of the code, so this one can be moved out. The
    // caller gets the refusal whatever the hook call came to.
    co_return std::unexpected(AuthError::unauthenticated(std::move(code)));
  }
  if (!http::is_success(reply->status)) {
    co_return std::unexpected(AuthError::network("HTTP " + http::status_text(reply->status)));
  }
  Result<RefreshResponse> answer = core::json::read_text<RefreshResponse>(reply->body);
  if (!answer.has_value()) {
    co_return std::unexpected(
        AuthError::network(http::decode_error(url, std::move(answer).error()).describe()));
  }
  // Read after the answer, so lifetimes count from its arrival. With now at 1000 and
  // access_expires_in at 900 the token expires at 1900 and, with the margin, is handed out up to
  // 1839.
  const std::int64_t now = now_seconds(env);
  tokens.backend_access_token = answer->access_token;
  tokens.backend_access_expires_at = auth::token::expiry_after(now, answer->access_expires_in);
  tokens.backend_refresh_token = answer->refresh_token;
  tokens.backend_refresh_expires_at = auth::token::expiry_after(now, answer->refresh_expires_in);
  // Only the back-end tokens change, on the record as stored now: a profile
  // change saved while the request ran stays. The write lands only in the
  // session the refresh began in: a sign-out or another account's sign-in that
  // came after the check above leaves the store as it is.
  const auth::token::storage::SessionStamp stamp{generation, tokens.user_id};
  // Captures copies because it runs on a token-store thread, and `tokens` is still needed here
  // afterwards for the cache entry.
  auto store = [tokens, stamp]() -> Status {
    Result<Tokens> updated = auth::token::storage::update_for(stamp, [&tokens](Tokens& stored) {
      stored.backend_access_token = tokens.backend_access_token;
      stored.backend_access_expires_at = tokens.backend_access_expires_at;
      stored.backend_refresh_token = tokens.backend_refresh_token;
      stored.backend_refresh_expires_at = tokens.backend_refresh_expires_at;
    });
    if (!updated.has_value()) return error(std::move(updated).error());
    return {};
  };
  Status saved = co_await detail::run_store_call(std::move(store));
  if (!saved.has_value() && saved.error() == auth::token::storage::session_changed_text) {
    co_return std::unexpected(AuthError::network(std::string(session_changed_during_refresh)));
  }
  if (!saved.has_value()) {
    (void)crash_reporting::report_failure("auth", "token_save_failed", "error");
    co_return std::unexpected(AuthError::storage(saved.error()));
  }
  // The cache follows the store: a failed save has returned above, so a refreshed token is not
  // cached unless the record holds it too.
  fill_cache(answer->access_token, tokens.backend_access_expires_at, generation);
  co_return answer->access_token;
}

namespace {

// The edit both clearing functions apply. Expiries are zeroed with their tokens so that none
// outlives its token; the profile fields and user_id stay, and the record itself remains stored.
void drop_backend_tokens(Tokens& tokens) {
  tokens.backend_access_token.reset();
  tokens.backend_access_expires_at = 0;
  tokens.backend_refresh_token.reset();
  tokens.backend_refresh_expires_at = 0;
}

}  // namespace

Status clear_backend_tokens() {
  // Done first and whatever the update returns, so a failed write does not leave the old token in
  // the cache.
  empty_cache();
  Result<Tokens> cleared = auth::token::storage::update(&drop_backend_tokens);
  // Nothing stored: nothing to clear.
  if (!cleared.has_value() && cleared.error() == auth::token::storage::not_logged_in_text)
    return {};
  if (!cleared.has_value()) return error(std::move(cleared).error());
  return {};
}

Status clear_backend_tokens_for(const auth::token::storage::SessionStamp& stamp) {
  // The cache is emptied even when the stamp proves stale. That costs the current session one
  // extra record load, after which a valid stored token fills it again.
  empty_cache();
  Result<Tokens> cleared = auth::token::storage::update_for(stamp, &drop_backend_tokens);
  if (!cleared.has_value() && cleared.error() == auth::token::storage::not_logged_in_text)
    return {};
  if (!cleared.has_value()) return error(std::move(cleared).error());
  return {};
}

// An empty hook brings back the do-nothing default. A call already under way keeps the copy it
// took.
void set_refusal_hook(RefusalHook hook) {
  std::lock_guard lock(refusal_mutex);
  refusal = std::move(hook);
}

}  // namespace backend_auth
