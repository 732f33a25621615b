/*
 * Returns the stored Google access token while it is valid and otherwise renews it through the
 * back end. Validity is tested twice: without the lock for the usual case, and again under it,
 * since another caller may have renewed the token in the meantime. A renewal sends one request and
 * stores the answer under a stamp of the session it began in, so the result cannot land in a later
 * sign-in. The new token is returned only once that store has succeeded.
 */
#include "auth/session/google_token.h"

#include <chrono>
#include <memory>
#include <utility>

#include "auth/token.h"
#include "auth/token/refresh.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "backend_auth/access_token.h"
#include "core/async_mutex.h"
#include "core/blocking_pool.h"
#include "core/http_request.h"
#include "db/backend/backend.h"
#include "logging/logging.h"
#include "net_error/net_error.h"

namespace auth::session::google_token {
namespace {

namespace http = core::http_client;

constexpr std::chrono::seconds google_refresh_timeout{30};

// GOOGLE_REFRESH_MUTEX. Never destroyed: refreshes may still wait on it at exit.
core::async::Mutex& google_refresh_mutex() {
  // The first call creates the mutex, and the language runs this initialisation once even when
  // several threads arrive together.
  static auto* const mutex = new core::async::Mutex();
  return *mutex;
}

boost::asio::awaitable<Result<token::Tokens>> load_record() {
  auto load = [] { return token::storage::load(); };
  co_return co_await core::async::run_blocking(load);
}

// An empty token is refused whatever its expiry. With now = 1000, an expires_at of 1061 is still
// valid but 1060 is not, because of the 60 s margin.
bool is_valid(const token::Tokens& tokens, std::int64_t now) {
  return !tokens.access_token.empty() && token::is_valid_at(now, tokens.expires_at);
}

}  // namespace

boost::asio::awaitable<Result<std::string>> get_valid_access_token(session::Context context) {
  const session::Context ctx = session::resolved(std::move(context));
  Result<token::Tokens> stored = co_await load_record();
  if (!stored.has_value()) co_return error(std::move(stored).error());
  if (is_valid(*stored, ctx.clock->unix_seconds())) co_return std::move(stored->access_token);

  // The guard lives until the coroutine returns, so the lock covers the store as well as the
  // request. Released any earlier, it would let the next caller reload the old token and send a
  // second request.
  const core::async::Mutex::Guard guard = co_await google_refresh_mutex().lock();
  // Read before the record: a sign-out between the two then leaves an outdated generation in the
  // stamp, and the store is refused. In the reverse order, the old record could be paired with the
  // new generation.
  const std::uint64_t generation = token::refresh::session::session_generation();
  Result<token::Tokens> current = co_await load_record();
  if (!current.has_value()) co_return error(std::move(current).error());
  // Taken before the request: the new expiry counts from here.
  const std::int64_t asked_at = ctx.clock->unix_seconds();
  if (is_valid(*current, asked_at)) co_return std::move(current->access_token);

  backend_auth::AuthResult<std::string> bearer = co_await backend_auth::get_valid_access_token();
  if (!bearer.has_value()) {
    co_return error("Backend auth required for Google refresh: " + bearer.error().display());
  }
  Result<std::shared_ptr<const db::backend::BackendClient>> backend = ctx.backend();
  if (!backend.has_value()) co_return error(std::move(backend).error());
  Result<std::shared_ptr<http::Client>> client = http::shared_client();
  if (!client.has_value()) co_return error(std::move(client).error());

  http::Request request{.method = "POST",
                        .url = (*backend)->base_url() + "/api/auth/google/refresh-google-token",
                        .headers = {{"Authorization", "Bearer " + *bearer}},
                        .timeout = google_refresh_timeout};
  http::Outcome<http::Reply> reply = co_await http::exchange(**client, std::move(request));
  if (!reply.has_value()) {
    logging::write("[auth] Google refresh send failed: {}", reply.error().describe());
    co_return error(net_error::friendly_reqwest_error(reply.error()));
  }
  // A reply can carry a status and still have failed while its body was read. This test comes
  // before the status test because the refusal text is built from the body too.
  if (reply->body_error.has_value()) {
    logging::write("[auth] Google refresh read body failed: {}", reply->body_error->describe());
    co_return error(net_error::friendly_reqwest_error(*reply->body_error));
  }
  if (!http::is_success(reply->status)) {
    co_return error(token::refresh::google_refresh_failure(reply->status, reply->body));
  }
  Result<token::refresh::RefreshResp> answer =
      core::json::read_text<token::refresh::RefreshResp>(reply->body);
  if (!answer.has_value()) co_return error(std::move(answer).error());

  const std::string fresh_token = answer->google_access_token;
  // With asked_at = 1000 and a lifetime of 3600 s the expiry is 4600, however long the answer
  // took. Counting from the reply would make the token look valid for longer than it may be.
  const std::int64_t expires_at = token::expiry_after(asked_at, answer->google_access_expires_in);
  // Only into the session the refresh began in: after a sign-out or another
  // account's sign-in nothing is written.
  const token::storage::SessionStamp stamp{generation, current->user_id};
  // The lambda runs on a pool thread and owns copies of what it writes; fresh_token is copied, not
  // moved, because it is returned at the end.
  auto store = [fresh_token, expires_at, stamp]() -> Status {
    Result<token::Tokens> updated = token::storage::update_for(stamp, [&](token::Tokens& tokens) {
      tokens.access_token = fresh_token;
      tokens.expires_at = expires_at;
    });
    if (!updated.has_value()) return error(std::move(updated).error());
    return {};
  };
  Status saved = co_await core::async::run_blocking(std::move(store));
  // The store reports a changed session through its error text alone, so the text is compared and
  // replaced by this module's own; other store errors pass through unchanged.
  if (!saved.has_value() && saved.error() == token::storage::session_changed_text) {
    co_return error(std::string(google_session_changed_text));
  }
  if (!saved.has_value()) co_return error(std::move(saved).error());
  co_return fresh_token;
}

}  // namespace auth::session::google_token
