/*
 * Asks the back end whether the stored session's account is still active, within a time limit, and
 * records the answer. validate_session takes the generation and the record, races request_status
 * against a timer in within(), and turns the outcome into a ValidationResult. Only a definite
 * active or inactive answer is written; an expired session, a network failure or a timeout leaves
 * the record as it was. An error Result stands for a local problem such as a missing record or a
 * failed write, while trouble in reaching the back end is the network_error kind.
 */
#include "auth/session/validation.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "core/blocking_pool.h"
#include "core/http_request.h"
#include "core/json.h"
#include "core/url.h"
#include "db/backend/backend.h"

namespace auth::session::validation {
namespace {

namespace asio = boost::asio;
namespace http = core::http_client;
using Kind = ValidationResult::Kind;

// The answer of the account-status request.
struct AccountStatus {
  bool is_active = false;
};
constexpr auto json_record(core::json::Tag<AccountStatus>) {
  return core::json::record<AccountStatus>(
      "AccountStatus", core::json::field<&AccountStatus::is_active>("is_active"));
}

// What the request came to: an answer (is_active) or an outcome without one.
struct RequestOutcome {
  // False is an answer too (deactivated), so test has_value() and not the flag alone.
  std::optional<bool> is_active;
  ValidationResult result;  // when there is no answer: expired or network_error
};

RequestOutcome no_answer(ValidationResult result) { return {std::nullopt, std::move(result)}; }

// Either status ends the session. Another refusal, such as 403 or 500, becomes a network error and
// leaves the stored sign-in alone.
bool rejects_session(int status) { return status == 401 || status == 404; }

// The parameters are taken by value because the coroutine starts only when within() spawns it;
// references to the caller's temporaries could dangle by then.
asio::awaitable<RequestOutcome> request_status(
    std::shared_ptr<const db::backend::BackendClient> client, std::string user_id) {
  Result<std::string> token = co_await client->access_token();
  // The tag separates a refused sign-in from other token failures: "[AUTH_401] not logged in" ends
  // the session, while a text without the tag counts as a network error.
  if (!token.has_value()) {
    // The bearer token's own refusal carries this tag (db/backend/backend.h).
    if (token.error().starts_with("[AUTH_401] ")) co_return no_answer(ValidationResult::expired());
    co_return no_answer(ValidationResult::network_error(std::move(token).error()));
  }
  http::Request request;
  request.method = "GET";
  request.url =
      client->base_url() + "/api/users/" + core::url::encode_component(user_id) + "/status";
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  // Copied because the request is moved into the exchange and the parse error below still needs
  // the address.
  const std::string url = request.url;
  http::Outcome<http::Reply> reply = co_await http::exchange(client->client(), std::move(request));
  if (!reply.has_value()) {
    co_return no_answer(
        ValidationResult::network_error(db::backend::send_failure_text(reply.error())));
  }
  // The status is judged before the body, so a 401 whose body could not be read still counts as
  // expired.
  if (rejects_session(reply->status)) co_return no_answer(ValidationResult::expired());
  if (!http::is_success(reply->status)) {
    co_return no_answer(
        ValidationResult::network_error("API error: " + http::status_text(reply->status)));
  }
  if (reply->body_error.has_value()) {
    co_return no_answer(ValidationResult::network_error("Failed to parse response: " +
                                                        reply->body_error->describe()));
  }
  Result<AccountStatus> answer = core::json::read_text<AccountStatus>(reply->body);
  if (!answer.has_value()) {
    co_return no_answer(ValidationResult::network_error(
        "Failed to parse response: " +
        http::decode_error(url, std::move(answer).error()).describe()));
  }
  // The valid() here is only a companion to the answer: validate_session looks at is_active first,
  // even when it is false.
  co_return RequestOutcome{answer->is_active, ValidationResult::valid()};
}

// co_spawn completes with an exception pointer and a value even when the task throws. The optional
// supplies an empty value for that case, so RequestOutcome needs no default constructor.
asio::awaitable<std::optional<RequestOutcome>> as_optional(asio::awaitable<RequestOutcome> task) {
  co_return std::optional<RequestOutcome>(co_await std::move(task));
}

// The request's outcome, or nothing when `limit` passed first (the request is
// then cancelled and whatever it ends with discarded).
asio::awaitable<std::optional<RequestOutcome>> within(const session::Timer& timer,
                                                      asio::awaitable<RequestOutcome> task,
                                                      std::chrono::seconds limit) {
  const auto executor = co_await asio::this_coro::executor;
  // wait_for_one cancels the slower operation, but the group completes only when both have ended.
  // Neither can therefore still be using `timer` or the request after this line, and a request
  // slow to react to its cancellation delays the return past the limit.
  auto ended = co_await asio::experimental::make_parallel_group(
                   asio::co_spawn(executor, as_optional(std::move(task)), asio::deferred),
                   asio::co_spawn(executor, timer.sleep(limit), asio::deferred))
                   .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  // Element 0 holds the order of completion, 1 and 2 the request's exception and value, 3 the
  // timer's exception. The first entry of the order is 0 if the request won and 1 if the timer
  // did.
  const std::size_t first = std::get<0>(ended)[0];
  const std::exception_ptr task_failure = std::get<1>(ended);
  const std::exception_ptr timer_failure = std::get<3>(ended);
  // Only the winner's exception is rethrown; the loser normally ends with operation_aborted
  // because it was cancelled, which is no failure.
  if (first == 0) {
    if (task_failure) std::rethrow_exception(task_failure);
    co_return std::move(std::get<2>(ended));
  }
  if (timer_failure) std::rethrow_exception(timer_failure);
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<Result<ValidationResult>> validate_session(std::uint32_t limit_seconds,
                                                           session::Context context) {
  const session::Context ctx = session::resolved(std::move(context));
  // Taken ahead of the record, so that a sign-out during the load makes the stamp outdated and the
  // later write is refused.
  const std::uint64_t generation = auth::token::refresh::session::session_generation();
  auto load = [] { return auth::token::storage::load(); };
  Result<auth::token::Tokens> tokens = co_await core::async::run_blocking(load);
  if (!tokens.has_value()) co_return error(std::move(tokens).error());
  // The user id is part of the request's address and of the stamp, so without one there is nothing
  // to ask.
  if (!tokens->user_id.has_value()) co_return error("No user_id in cached tokens");
  Result<std::shared_ptr<const db::backend::BackendClient>> client = ctx.backend();
  if (!client.has_value()) co_return error(std::move(client).error());

  asio::awaitable<RequestOutcome> request = request_status(*client, *tokens->user_id);
  // The limit covers the bearer token and the request. Loading and updating the record lie outside
  // it, so the whole call can take longer than limit_seconds.
  std::optional<RequestOutcome> outcome =
      co_await within(*ctx.timer, std::move(request), std::chrono::seconds(limit_seconds));
  if (!outcome.has_value()) co_return ValidationResult::network_error("Timeout");
  // Returning before the write keeps last_verified_at at its old value, so a stale session stays
  // stale and is checked again next time.
  if (!outcome->is_active.has_value()) co_return std::move(outcome->result);

  const bool active = *outcome->is_active;
  // Read after the answer has arrived: a check recorded at 10000 keeps the session fresh up to and
  // including 13600.
  const std::int64_t now = ctx.clock->unix_seconds();
  // Only into the session the check began in: after a sign-out or another
  // account's sign-in nothing is written ("session changed").
  const auth::token::storage::SessionStamp stamp{generation, tokens->user_id};
  auto record = [active, now, stamp]() -> Status {
    Result<auth::token::Tokens> updated =
        auth::token::storage::update_for(stamp, [&](auth::token::Tokens& fresh) {
          fresh.is_active = active;
          fresh.last_verified_at = now;
        });
    if (!updated.has_value()) return error(std::move(updated).error());
    return {};
  };
  Status recorded = co_await core::async::run_blocking(std::move(record));
  // A failed write takes precedence over the answer: a deactivated account whose result could not
  // be stored yields an error, not the deactivated kind.
  if (!recorded.has_value()) co_return error(std::move(recorded).error());
  co_return active ? ValidationResult::valid() : ValidationResult::deactivated();
}

}  // namespace auth::session::validation
