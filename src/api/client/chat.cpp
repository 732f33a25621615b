#include "api/client/chat.h"

#include <utility>

#include "api/client/http.h"

namespace api::client::chat {

boost::asio::awaitable<core::http_stream::Outcome<core::http_stream::Response>>
send_chat_stream_request(std::string url, std::string token, std::string body) {
  const auto& client = http::chat_http_client();
  if (!client.has_value()) {
    core::http_client::Error e;
    e.stage = core::http_client::Stage::build;
    e.cause = core::http_client::Cause::invalid_request;
    e.before_connection = true;
    e.url = std::move(url);
    e.detail = client.error();
    co_return std::unexpected(std::move(e));
  }
  core::http_stream::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"},
                     {"Authorization", "Bearer " + token},
                     {"Accept", "text/event-stream"}};
  request.body = std::move(body);
  co_return co_await (*client)->open(std::move(request));
}

}  // namespace api::client::chat
