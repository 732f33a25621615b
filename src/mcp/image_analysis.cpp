/*
 * Sends one image and its prompt to the back end and turns the outcome into a description or a
 * single error text. Each step ends the coroutine on failure, so the token is fetched only once
 * the image, the base URL and the HTTP client are known to be there. After the reply, transport
 * errors are sorted first, then the status, then the JSON, then an empty description.
 */
#include "mcp/image_analysis.h"

#include <chrono>

#include "api/client/backend_access.h"
#include "api/client/http.h"
#include "core/http_client.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "mcp/mcp.h"

namespace mcp {
namespace {
namespace hc = core::http_client;
// An image description may take the model a while.
constexpr std::chrono::seconds analyze_limit{150};
}  // namespace

boost::asio::awaitable<Result<ImageAnalysis>> understand_image_mcp(std::string image_base64,
                                                                   std::string prompt) {
  // Trimming serves this test only; the request carries the text as it was given.
  if (core::utf8::trim_white_space(image_base64).empty()) co_return error("Empty image_base64");
  Result<std::string> base = api::client::backend_access::base_url();
  if (!base.has_value()) co_return error(std::move(base).error());
  const std::string url = *base + "/api/ai/image/analyze";
  core::json::Writer writer;
  writer.begin_object();
  writer.key("image_base64");
  writer.string(image_base64);
  writer.key("prompt");
  writer.string(prompt);
  writer.end_object();
  std::string body = writer.take();
  // Only the sizes are logged, never the image or the prompt.
  logging::write("[image-analyze] POST {} (image bytes b64: {}, prompt len: {})", url,
                 image_base64.size(), prompt.size());
  const auto& client = api::client::http::api_http_client();
  if (!client.has_value()) co_return error("Failed to build HTTP client: " + client.error());
  api::client::backend_access::TokenResult token =
      co_await api::client::backend_access::access_token();
  if (!token.has_value()) co_return error(token.error().display());
  hc::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
  request.body = std::move(body);
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(analyze_limit);
  hc::Outcome<hc::Response> sent = co_await (*client)->send(std::move(request));
  if (!sent.has_value()) {
    const hc::Error& e = sent.error();
    // A refusal whose body broke off is still reported as a refusal, with no body text. This test
    // must come before the next one, which would call it a parse failure.
    if (e.stage == hc::Stage::body && e.status && !hc::is_success(*e.status)) {
      co_return error(image_analyze_failure(*e.status, std::nullopt));
    }
    if (e.stage == hc::Stage::body) {
      co_return error("Failed to parse image-analyze response: " + e.describe());
    }
    co_return error("Image-analyze network error: " + e.describe());
  }
  // A refused reply has a different JSON shape, so the status is checked before the body is read
  // as ImageAnalysis.
  if (!hc::is_success(sent->status)) {
    co_return error(image_analyze_failure(sent->status, sent->body));
  }
  Result<ImageAnalysis> reply = core::json::read_text<ImageAnalysis>(sent->body);
  if (!reply.has_value()) {
    co_return error("Failed to parse image-analyze response: " +
                    hc::decode_error(url, reply.error()).describe());
  }
  // A description of white space alone counts as empty.
  if (core::utf8::trim_white_space(reply->description).empty()) {
    co_return error("Image analyze returned empty description");
  }
  logging::write("[image-analyze] success, description length: {}", reply->description.size());
  co_return std::move(*reply);
}

}  // namespace mcp
