/*
 * Reads and changes the signed-in user's preferences and reads the analytics configuration with
 * authorised HTTP requests. Both preference calls go through preferences_request, which gets the
 * token, sends, checks the status and then parses; get_analytics_config takes the same steps
 * itself with shorter error texts. The first failure ends a call, so a body is parsed only after a
 * success status. The client is held by reference across the awaits and must outlive the
 * coroutine.
 */
#include "db/backend/profile/language.h"

#include "core/http_client.h"
#include "core/utf8.h"
#include "net_error/net_error.h"

namespace db::backend::profile::language {
namespace {

namespace hc = core::http_client;
constexpr std::string_view preferences_path = "/api/users/me/preferences";

boost::asio::awaitable<Result<UserLanguagePreferences>> preferences_request(
    const BackendClient& client, std::string method, std::string body) {
  Result<std::string> token = co_await client.access_token();
  if (!token.has_value()) co_return error(std::move(token).error());
  hc::Request request;
  request.method = std::move(method);
  request.url = client.base_url() + std::string(preferences_path);
  request.headers = {{"Authorization", "Bearer " + *token}};
  // An empty string stands for no body: the GET passes one and so sends no Content-Type.
  if (!body.empty()) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
  }
  // Copied before the request is moved away, because the decode error below needs the address.
  const std::string url = request.url;
  hc::Outcome<hc::Response> sent = co_await client.client().send(std::move(request));
  if (!sent.has_value()) {
    // A refusal whose body could not be read is still reported by its status, with nothing after
    // the colon, and not as a send failure.
    if (sent.error().stage == hc::Stage::body && sent.error().status &&
        !hc::is_success(*sent.error().status)) {
      co_return error("API error " + hc::status_text(*sent.error().status) + ": ");
    }
    co_return error(send_failure_text(sent.error()));
  }
  if (!hc::is_success(sent->status)) {
    co_return error("API error " + hc::status_text(sent->status) + ": " +
                    core::utf8::to_valid(sent->body));
  }
  Result<UserLanguagePreferences> read = core::json::read_text<UserLanguagePreferences>(sent->body);
  if (!read.has_value()) {
    co_return error("Failed to parse response: " + hc::decode_error(url, read.error()).describe());
  }
  co_return std::move(*read);
}

}  // namespace

boost::asio::awaitable<Result<UserLanguagePreferences>> get_user_preferences(
    const BackendClient& client) {
  co_return co_await preferences_request(client, "GET", std::string());
}

boost::asio::awaitable<Result<UserLanguagePreferences>> update_user_preferences(
    const BackendClient& client, std::optional<std::string> transcription_language,
    std::optional<std::string> output_language) {
  core::json::Writer writer;
  writer.begin_object();
  // A missing value leaves its key out, while an empty string is sent as a value. With only "de"
  // for transcription the object has that one key; with neither it is an empty object, which still
  // goes out as a JSON body.
  if (transcription_language) {
    writer.key("transcription_language");
    writer.string(*transcription_language);
  }
  if (output_language) {
    writer.key("output_language");
    writer.string(*output_language);
  }
  writer.end_object();
  std::string body = writer.take();
  co_return co_await preferences_request(client, "PATCH", std::move(body));
}

boost::asio::awaitable<Result<nlohmann::json>> get_analytics_config(const BackendClient& client) {
  Result<std::string> token = co_await client.access_token();
  if (!token.has_value()) co_return error(std::move(token).error());
  hc::Request request;
  request.url = client.base_url() + "/api/users/me/analytics-config";
  request.headers = {{"Authorization", "Bearer " + *token}};
  const std::string url = request.url;
  hc::Outcome<hc::Response> sent = co_await client.client().send(std::move(request));
  if (!sent.has_value()) {
    if (sent.error().stage == hc::Stage::body && sent.error().status &&
        !hc::is_success(*sent.error().status)) {
      co_return error("API error " + hc::status_text(*sent.error().status));
    }
    co_return error(net_error::friendly_reqwest_error(sent.error()));
  }
  if (!hc::is_success(sent->status)) co_return error("API error " + hc::status_text(sent->status));
  // No record describes this reply, so whatever JSON value parses is handed on without a check of
  // its keys.
  Result<core::json::Document> parsed = core::json::parse(sent->body);
  if (!parsed.has_value()) {
    co_return error("Failed to parse response: " +
                    hc::decode_error(url, parsed.error()).describe());
  }
  co_return parsed->root().raw();
}

}  // namespace db::backend::profile::language
