/*
 * Asks the back end whether a newer version exists and decodes its answer. check_update_policy()
 * passes process_setup() to fetch(), which builds the URL through policy_url(), sends one GET
 * through the shared client and hands the body to decode(). The failure is worded by how far the
 * exchange came: no reply, a status that is not a success, or a body that is incomplete or
 * unreadable. Nothing is kept here between calls.
 */
#include "updates/policy.h"

#include <memory>
#include <utility>

#include "auth/token.h"
#include "core/http_client.h"
#include "core/http_request.h"
#include "core/utf8.h"
#include "speaker/microphone/types.h"

namespace updates::policy {
namespace http = core::http_client;

namespace {

constexpr std::string_view platform_variable = "UPDATE_POLICY_PLATFORM";
constexpr std::string_view version_variable = "UPDATE_POLICY_VERSION";

std::string request_failed(const http::Error& failure) {
  return "update policy request failed: " + failure.describe();
}

std::string decode_failed(const http::Error& failure) {
  return "update policy decode failed: " + failure.describe();
}

}  // namespace

// `env` is a pointer that fetch() reads once it runs, so a Setup built elsewhere must point at an
// Env that is still alive then.
Setup process_setup() {
  return {.env = &core::env::system_env(),
          .dev_build = speaker::microphone::types::dev_build(),
          .app_version = BRISVALE_VERSION,
          .limit = request_limit};
}

std::string base_url(const core::env::Env& env, bool dev_build) {
  return auth::token::current_backend_url(env, dev_build);
}

// A blank value counts as absent and the search goes on: an override of "  " with a variable of "
// linux " gives "linux". The fallback is returned as it stands, untrimmed.
std::string choose(const std::optional<std::string>& override_value, const core::env::Env& env,
                   std::string_view variable, std::string_view fallback) {
  if (override_value.has_value()) {
    const std::string_view trimmed = core::utf8::trim_white_space(*override_value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  // Invalid UTF-8 is passed over like an unset variable, not reported as an error.
  if (const std::optional<std::string> value = env.get(variable);
      value.has_value() && core::utf8::is_valid(*value)) {
    const std::string_view trimmed = core::utf8::trim_white_space(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(fallback);
}

std::string policy_url(const Setup& setup, const std::optional<std::string>& platform_override,
                       const std::optional<std::string>& version_override) {
  std::string url = base_url(*setup.env, setup.dev_build);
  url += "/updates/policy?platform=";
  url += choose(platform_override, *setup.env, platform_variable, default_platform);
  url += "&arch=";
  url += architecture;
  url += "&currentVersion=";
  url += choose(version_override, *setup.env, version_variable, setup.app_version);
  return url;
}

Result<UpdatePolicy> decode(std::string_view body) {
  return core::json::read_text<UpdatePolicy>(body);
}

// The parameters are taken by value so that they live in the coroutine's frame, whatever becomes
// of the caller's arguments.
boost::asio::awaitable<Result<UpdatePolicy>> fetch(Setup setup,
                                                   std::optional<std::string> platform_override,
                                                   std::optional<std::string> version_override) {
  http::Request request;
  request.method = "GET";
  request.url = policy_url(setup, platform_override, version_override);
  request.timeout = setup.limit;
  // Copied now because the request is moved into the exchange, while decode_error() further down
  // still needs the address.
  const std::string url = request.url;

  // The process's shared client, with this call's limit on the request: the
  // exchange is the same as with a client of its own, without a worker thread
  // started and joined for every check.
  Result<std::shared_ptr<http::Client>> client = http::shared_client();
  if (!client.has_value()) {
    co_return error("update policy request failed: " + std::move(client).error());
  }
  http::Outcome<http::Reply> reply = co_await http::exchange(**client, std::move(request));
  if (!reply.has_value()) co_return error(request_failed(reply.error()));
  // The status is judged before the body, so a 404 whose body broke off is reported as the HTTP
  // status.
  if (!http::is_success(reply->status)) {
    co_return error("update policy HTTP " + http::status_text(reply->status));
  }
  // A body that broke off after the head (the limit included) is a decode failure.
  if (reply->body_error.has_value()) co_return error(decode_failed(*reply->body_error));
  Result<UpdatePolicy> policy = decode(reply->body);
  if (!policy.has_value()) {
    co_return error(decode_failed(http::decode_error(url, std::move(policy).error())));
  }
  co_return std::move(policy).value();
}

boost::asio::awaitable<Result<UpdatePolicy>> check_update_policy(
    std::optional<std::string> platform_override, std::optional<std::string> version_override) {
  // Started before the co_await: no temporary lives in its full-expression.
  boost::asio::awaitable<Result<UpdatePolicy>> task =
      fetch(process_setup(), std::move(platform_override), std::move(version_override));
  co_return co_await std::move(task);
}

}  // namespace updates::policy
