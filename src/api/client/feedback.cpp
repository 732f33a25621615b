/*
 * Turns a Feedback into its JSON body and posts it to the back end. submit_meeting_feedback builds
 * the body first, then gathers the base URL, the token and the chat client, and stops at the first
 * that fails, so nothing is sent unless all three are there. The reply body is read just for a
 * status outside the success range, to word the error.
 */
#include "api/client/feedback.h"

#include <nlohmann/json.hpp>

#include "api/client/backend_access.h"
#include "api/client/http.h"
#include "core/json.h"
#include "net_error/net_error.h"

namespace api::client::feedback {
namespace {

// A rating of 0 stays the number 0; only an unset one becomes null. No range is checked here.
nlohmann::json rating(std::optional<std::uint8_t> value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

std::string feedback_body(const Feedback& f) {
  nlohmann::json body = nlohmann::json::object();
  body["conversation_id"] = f.conversation_id;
  body["comment"] = f.comment ? nlohmann::json(*f.comment) : nlohmann::json(nullptr);
  body["ratings"] = {{"helpfulness", rating(f.helpfulness)},
                     {"accuracy", rating(f.accuracy)},
                     {"relevance", rating(f.relevance)},
                     {"speed", rating(f.speed)}};
  core::json::Writer writer;
  writer.tree(body);
  return writer.take();
}

boost::asio::awaitable<Status> submit_meeting_feedback(Feedback feedback) {
  std::string body = feedback_body(feedback);
  Result<std::string> base = backend_access::base_url();
  if (!base.has_value()) co_return error(std::move(base).error());
  backend_access::TokenResult token = co_await backend_access::access_token();
  if (!token.has_value()) co_return error(token.error().display());
  const auto& client = http::chat_http_client();
  if (!client.has_value()) co_return error("Network error: " + client.error());
  core::http_stream::Request request;
  request.method = "POST";
  request.url = *base + "/api/ai/feedback";
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
  request.body = std::move(body);
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(feedback_limit);
  core::http_stream::Outcome<core::http_stream::Response> response =
      co_await (*client)->open(std::move(request));
  if (!response.has_value()) co_return error("Network error: " + response.error().describe());
  const int status = response->status();
  if (core::http_client::is_success(status)) co_return Status{};
  // If reading the text fails as well, readable stays empty and the status is still reported.
  // readable is a view into text, so text has to outlive it.
  core::http_stream::Outcome<std::string> text = co_await response->read_rest();
  std::optional<std::string_view> readable;
  if (text.has_value()) readable = *text;
  co_return error(net_error::server_error_text(status, readable));
}

}  // namespace api::client::feedback
