#include "db/backend/backend.h"

#include <mutex>
#include <utility>

#include "auth/token.h"
#include "core/env.h"
#include "core/http_request.h"
#include "core/url.h"
#include "logging/logging.h"
#include "net_error/net_error.h"
#include "speaker/microphone/types.h"

namespace db::backend {
namespace {

namespace http = core::http_client;

boost::asio::awaitable<std::expected<std::string, backend_auth::AuthError>> no_token() {
  co_return std::unexpected(backend_auth::AuthError::not_logged_in());
}

std::mutex token_source_mutex;
TokenSource token_source;  // guarded by token_source_mutex; empty: no_token

TokenSource current_token_source() {
  std::lock_guard lock(token_source_mutex);
  return token_source;
}

}  // namespace

Result<std::shared_ptr<const BackendClient>> BackendClient::create(Options options) {
  Result<std::shared_ptr<http::Client>> client = http::Client::create({
      .connect_timeout = options.connect_timeout,
      .timeout = options.timeout,
      .max_body_bytes = options.max_body_bytes,
      .thread_name = "backend-http",
  });
  if (!client.has_value()) return error("Failed to build HTTP client: " + client.error());
  return std::shared_ptr<const BackendClient>(
      new BackendClient(std::move(options.base_url), std::move(*client)));
}

boost::asio::awaitable<Result<std::string>> BackendClient::access_token() const {
  const TokenSource source = current_token_source();
  std::expected<std::string, backend_auth::AuthError> token =
      std::unexpected(backend_auth::AuthError::not_logged_in());
  if (source) {
    token = co_await source();
  } else {
    token = co_await no_token();
  }
  if (!token.has_value()) co_return error(access_token_error_text(token.error()));
  co_return std::move(*token);
}

boost::asio::awaitable<Result<types::BackendUser>> BackendClient::get_user_by_google_id(
    std::string google_id) const {
  Result<std::string> token = co_await access_token();
  if (!token.has_value()) co_return error(std::move(token).error());
  // The id arrives from the interface: encoded, it stays one path segment.
  http::Request request;
  request.method = "GET";
  request.url = base_url_ + "/api/users/by-google/" + core::url::encode_component(google_id);
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  const std::string url = request.url;
  http::Outcome<http::Reply> reply = co_await http::exchange(*client_, std::move(request));
  if (!reply.has_value()) co_return error(send_failure_text(reply.error()));
  if (!http::is_success(reply->status)) {
    co_return error("API error: " + http::status_text(reply->status));
  }
  if (reply->body_error.has_value()) {
    co_return error("Failed to parse response: " + reply->body_error->describe());
  }
  Result<types::BackendUser> user = core::json::read_text<types::BackendUser>(reply->body);
  if (!user.has_value()) {
    co_return error("Failed to parse response: " +
                    http::decode_error(url, std::move(user).error()).describe());
  }
  co_return std::move(*user);
}

boost::asio::awaitable<Result<types::MeetingSession>> BackendClient::start_meeting() const {
  Result<std::string> token = co_await access_token();
  if (!token.has_value()) co_return error(std::move(token).error());
  http::Request request;
  request.method = "POST";
  request.url = base_url_ + "/api/meetings/start";
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  const std::string url = request.url;
  http::Outcome<http::Reply> reply = co_await http::exchange(*client_, std::move(request));
  if (!reply.has_value()) co_return error(send_failure_text(reply.error()));
  if (!http::is_success(reply->status)) {
    co_return error("/meetings/start failed (" + http::status_text(reply->status) +
                    "): " + reply->body);
  }
  if (reply->body_error.has_value()) {
    co_return error("Parse meeting response failed: " + reply->body_error->describe());
  }
  Result<types::MeetingSession> session = core::json::read_text<types::MeetingSession>(reply->body);
  if (!session.has_value()) {
    co_return error("Parse meeting response failed: " +
                    http::decode_error(url, std::move(session).error()).describe());
  }
  co_return std::move(*session);
}

boost::asio::awaitable<Status> BackendClient::end_meeting(std::string meeting_id) const {
  Result<std::string> token = co_await access_token();
  if (!token.has_value()) co_return error(std::move(token).error());
  // The id arrives from the interface: encoded, it stays one path segment.
  http::Request request;
  request.method = "POST";
  request.url = base_url_ + "/api/meetings/" + core::url::encode_component(meeting_id) + "/end";
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  http::Outcome<http::Reply> reply = co_await http::exchange(*client_, std::move(request));
  if (!reply.has_value()) co_return error(send_failure_text(reply.error()));
  // Once the head arrived, the body is not read.
  if (!http::is_success(reply->status)) {
    co_return error("/meetings/end failed: " + http::status_text(reply->status));
  }
  co_return Status{};
}

const Result<std::shared_ptr<const BackendClient>>& backend() {
  // Never destroyed: tasks still running at exit may use it, and its worker
  // thread must not be joined from static destruction.
  static const auto* const instance =
      new Result<std::shared_ptr<const BackendClient>>(BackendClient::create(
          {.base_url = auth::token::configured_backend_url(
               core::env::system_env(), speaker::microphone::types::dev_build())}));
  return *instance;
}

std::string send_failure_text(const http::Error& error) {
  logging::write("[backend] request send failed: {}", error.describe());
  return net_error::friendly_reqwest_error(error);
}

std::string access_token_error_text(const backend_auth::AuthError& error) {
  using Kind = backend_auth::AuthError::Kind;
  switch (error.kind) {
    case Kind::not_logged_in:
      return "[AUTH_401] not logged in";
    case Kind::unauthenticated:
      return "[AUTH_401] " + error.detail;
    case Kind::network:
      return "[NETWORK] " + error.detail;
    case Kind::storage:
      return "[STORAGE] " + error.detail;
  }
  return "[AUTH_401] not logged in";
}

void set_token_source(TokenSource source) {
  std::lock_guard lock(token_source_mutex);
  token_source = std::move(source);
}

}  // namespace db::backend
