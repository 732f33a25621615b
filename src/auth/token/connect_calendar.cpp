/*
 * connect() goes through its steps in a fixed order: bearer token, session stamp, base URL, HTTP
 * client, request, store. The first failure ends it, so the stored record is not touched unless a
 * readable 2xx answer came. The stamp is taken before the request and checked again by
 * storage::update_for when the answer is stored, which ties the answer to one session. Both
 * accesses to the record block, so they go through run_blocking.
 */
#include "auth/token/connect_calendar.h"

#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "auth/token.h"
#include "auth/token/backend_link.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "core/blocking_pool.h"
#include "core/http_request.h"
#include "logging/logging.h"
#include "net_error/net_error.h"

namespace auth::token::connect_calendar {
namespace {

namespace http = core::http_client;

// The answer is a short JSON object; anything larger is not one.
constexpr std::size_t body_cap_bytes = 1024 * 1024;

// Puts the new Google token into the record of the session the connection began
// in and saves it. Blocking.
Status store_google_token(const storage::SessionStamp& stamp, std::string google_access_token,
                          std::int64_t expires_at) {
  // The callback changes two fields of the record as it is stored now, not of a copy from before
  // the request, so back-end tokens refreshed meanwhile survive. It runs at most once, which is
  // why it may move the token out.
  Result<Tokens> tokens = storage::update_for(stamp, [&](Tokens& stored) {
    stored.access_token = std::move(google_access_token);
    stored.expires_at = expires_at;
  });
  // The store's general text is replaced by the Calendar one here; its other errors pass through
  // unchanged.
  if (!tokens.has_value() && tokens.error() == storage::session_changed_text) {
    return error(std::string(calendar_session_changed_text));
  }
  if (!tokens.has_value()) return error(std::move(tokens).error());
  return {};
}

// The session the connection begins in: the generation, then the stored user.
Result<storage::SessionStamp> current_session() {
  // The generation is read before the record. If a sign-in lands between the two reads, the stamp
  // holds the old number, say 4 when the counter is already 5, and update_for refuses it.
  const std::uint64_t generation = refresh::session::session_generation();
  BV_ASSIGN_OR_RETURN(const Tokens tokens, storage::load());
  return storage::SessionStamp{generation, tokens.user_id};
}

}  // namespace

std::string refusal_detail(std::string_view body) {
  Result<ConnectErr> refusal = core::json::read_text<ConnectErr>(body);
  if (refusal.has_value()) {
    // Presence decides, not content: an empty `message` is still the answer. A body with `code`
    // "denied" and `error` "x" gives "denied".
    if (refusal->message.has_value()) return std::move(*refusal->message);
    if (refusal->code.has_value()) return std::move(*refusal->code);
    if (refusal->error.has_value()) return std::move(*refusal->error);
  }
  return std::string(body);
}

boost::asio::awaitable<Status> connect(std::string code, std::uint16_t port, std::string verifier) {
  logging::write(
      "[auth::token] connect_calendar: routing through backend /auth/google/calendar/connect...");
  std::string redirect_uri = fmt::format("http://127.0.0.1:{}", port);

  Result<std::string> bearer = co_await backend_link::bearer_token();
  if (!bearer.has_value()) {
    co_return error(fmt::format("Backend auth required to connect Calendar: {}", bearer.error()));
  }
  auto read_session = [] { return current_session(); };
  Result<storage::SessionStamp> session = co_await core::async::run_blocking(read_session);
  if (!session.has_value()) co_return error(std::move(session).error());
  // One copy serves both the base URL and the clock, so a registration made while the request runs
  // does not mix two environments.
  const backend_link::Environment environment = backend_link::environment();
  Result<std::string> base = environment.base_url();
  if (!base.has_value()) co_return error(std::move(base).error());
  std::string url = *base + "/api/auth/google/calendar/connect";

  Result<std::shared_ptr<http::Client>> client = http::shared_client();
  if (!client.has_value()) co_return error(std::move(client).error());

  nlohmann::json body = {
      {"code", std::move(code)}, {"redirect_uri", redirect_uri}, {"code_verifier", verifier}};
  http::Request request{
      .method = "POST",
      .url = url,
      .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *bearer}},
      .body = body.dump(),
      .timeout = request_timeout,
      .max_body_bytes = body_cap_bytes};
  http::Outcome<http::Reply> reply = co_await http::exchange(**client, std::move(request));
  if (!reply.has_value()) {
    logging::write("[auth] /auth/google/calendar/connect send failed: {}",
                   reply.error().describe());
    co_return error(net_error::friendly_reqwest_error(reply.error()));
  }

  // A body that could not be read counts as empty.
  if (!http::is_success(reply->status)) {
    co_return error(fmt::format("Calendar connect failed ({}): {}",
                                http::status_text(reply->status), refusal_detail(reply->body)));
  }
  Result<ConnectResp> granted = core::json::read_text<ConnectResp>(reply->body);
  if (!granted.has_value()) {
    co_return error(fmt::format("Calendar connect parse failed: {}", granted.error()));
  }

  // Read after the answer has arrived, so the time spent waiting is not taken from the token's
  // lifetime.
  const std::int64_t now = environment.clock->unix_seconds();
  const std::int64_t expires_at = expiry_after(now, granted->google_access_expires_in);
  // The task owns its stamp and token because it runs on a pool thread; `mutable` lets it move the
  // token on.
  auto store = [stamp = *session, token = std::move(granted->google_access_token),
                expires_at]() mutable {
    return store_google_token(stamp, std::move(token), expires_at);
  };
  Status stored = co_await core::async::run_blocking(std::move(store));
  if (!stored.has_value()) co_return stored;
  logging::write("[auth::token] connect_calendar: Calendar scope granted, access_token cached");
  co_return Status{};
}

}  // namespace auth::token::connect_calendar
