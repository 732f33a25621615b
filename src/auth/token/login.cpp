#include "auth/token/login.h"

#include <fmt/format.h>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "auth/token/backend_link.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "core/blocking_pool.h"
#include "core/http_request.h"
#include "logging/logging.h"
#include "net_error/net_error.h"

namespace auth::token {
namespace {

namespace http = core::http_client;

// The whole exchange request, connecting to the last byte of the answer.
constexpr std::chrono::seconds exchange_timeout{30};
// A login response is a few hundred bytes; anything near this is not one.
constexpr std::size_t exchange_body_cap_bytes = 1024 * 1024;

// Straight to standard error, whether or not detailed logging is on.
void tell_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

Tokens record_from(const LoginResp& response, std::int64_t now) {
  Tokens tokens;
  tokens.access_token = response.google_access_token.value_or("");
  tokens.refresh_token = "";
  tokens.expires_at = response.google_access_expires_in.has_value()
                          ? expiry_after(now, *response.google_access_expires_in)
                          : 0;
  tokens.google_id = "";
  tokens.email = response.user.email;
  tokens.name = response.user.display_name;
  tokens.avatar_url = response.user.avatar_url.value_or("");
  tokens.data_version = 1;
  tokens.last_cloud_sync_at = now;
  tokens.user_id = response.user.id;
  tokens.is_active = response.user.is_active;
  tokens.last_verified_at = now;
  tokens.backend_access_token = response.access_token;
  tokens.backend_access_expires_at = expiry_after(now, response.access_expires_in);
  tokens.backend_refresh_token = response.refresh_token;
  tokens.backend_refresh_expires_at = expiry_after(now, response.refresh_expires_in);
  tokens.schema_version = storage::current_schema_version;
  tokens.backend_origin = current_backend_url();
  return tokens;
}

nlohmann::json exchange_body(std::string_view code, std::string_view verifier,
                             const std::optional<std::string>& web_state, std::uint16_t port) {
  nlohmann::json body = nlohmann::json::object();
  body["code"] = std::string(code);
  body["redirect_uri"] = fmt::format("http://127.0.0.1:{}", port);
  body["code_verifier"] = std::string(verifier);
  if (web_state.has_value()) body["web_state"] = *web_state;
  return body;
}

boost::asio::awaitable<Result<LoginOutcome>> exchange_oauth_from_browser(
    std::string provider, std::string code, std::string verifier,
    std::optional<std::string> web_state, std::uint16_t port) {
  logging::write("[auth::token] exchange_oauth({}): redirect_uri=http://127.0.0.1:{}", provider,
                 port);
  nlohmann::json body = exchange_body(code, verifier, web_state, port);
  std::string path = fmt::format("/api/auth/{}/exchange", provider);
  co_return co_await login_via_backend_with_ticket(std::move(path), std::move(body));
}

boost::asio::awaitable<Result<LoginOutcome>> login_via_backend_with_ticket(std::string path,
                                                                           nlohmann::json body) {
  if (!body.is_object()) co_return error(std::string(exchange_body_text));
  body["source"] = "app";
  if (std::optional<std::string> device = refresh::session::device_id()) {
    body["device_id"] = std::move(*device);
  } else {
    body.erase("device_id");
  }

  const backend_link::Environment environment = backend_link::environment();
  Result<std::string> base = environment.base_url();
  if (!base.has_value()) co_return error(std::move(base).error());

  Result<std::shared_ptr<http::Client>> client = http::shared_client();
  if (!client.has_value()) co_return error(std::move(client).error());

  http::Request request{.method = "POST",
                        .url = *base + path,
                        .headers = {{"Content-Type", "application/json"}},
                        .body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                        .timeout = exchange_timeout,
                        .max_body_bytes = exchange_body_cap_bytes};
  http::Outcome<http::Reply> reply = co_await http::exchange(**client, std::move(request));
  if (!reply.has_value()) {
    logging::write("[auth] {} send failed: {}", path, reply.error().describe());
    co_return error(net_error::friendly_reqwest_error(reply.error()));
  }
  // A body that could not be read counts as empty.
  if (!http::is_success(reply->status)) {
    co_return error(backend_error(path, reply->status, reply->body));
  }
  Result<LoginResp> response = core::json::read_text<LoginResp>(reply->body);
  if (!response.has_value()) {
    co_return error("Backend response parse failed: " + std::move(response).error());
  }
  if (!response->user.is_active) co_return error(std::string(inactive_account_text));
  logging::write("[auth::token] {} OK: user_id={}, backend_access_ttl={}s, google_access={}", path,
                 response->user.id, response->access_expires_in,
                 response->google_access_token.has_value() ? "true" : "false");

  std::optional<std::string> ticket = std::exchange(response->web_session_ticket, std::nullopt);
  const core::clock::Clock* clock = environment.clock;
  auto persist = [answer = std::move(*response), clock] { return persist_login(answer, *clock); };
  // Once the save has begun it runs to its end and its outcome is reported: a
  // limit on the whole attempt that passes now (the sign-in's 310 s) waits for
  // it instead of reporting a timeout over a stored sign-in.
  co_await boost::asio::this_coro::reset_cancellation_state(boost::asio::disable_cancellation());
  Result<Tokens> saved = co_await core::async::run_blocking(std::move(persist));
  co_await boost::asio::this_coro::reset_cancellation_state();
  if (!saved.has_value()) co_return error(std::move(saved).error());
  co_return LoginOutcome{std::move(*saved), std::move(ticket)};
}

Result<Tokens> persist_login(const LoginResp& response, const core::clock::Clock& clock) {
  const Tokens tokens = record_from(response, clock.unix_seconds());
  // The new session begins before its record is written: work of the previous
  // session (a token refresh, a check) that writes after this point finds the
  // generation changed under the store's lock and writes nothing, so it cannot
  // land in the new record. A failed save leaves the generation raised, which
  // only makes such work start again.
  const std::uint64_t generation = refresh::session::raise_session_generation();
  BV_TRY(storage::save(tokens));
  storage::invalidate_cache();
  if (response.dek.has_value() && !response.dek->empty()) {
    const Status kept = storage::save_db_key_for({generation, tokens.user_id}, *response.dek);
    if (!kept.has_value()) {
      tell_stderr(
          fmt::format("[auth::token] login: failed to cache DEK (non-fatal): {}", kept.error()));
    }
  }
  tell_stderr("[auth::token] login: tokens saved");
  return tokens;
}

}  // namespace auth::token
