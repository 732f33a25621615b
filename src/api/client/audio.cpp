#include "api/client/audio.h"

#include "api/client/backend_access.h"
#include "api/client/http.h"
#include "api_helpers/audio_base64.h"
#include "core/crypto.h"
#include "core/encoding.h"
#include "core/http_client.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "net_error/net_error.h"

namespace api::client::audio {
namespace {
namespace hc = core::http_client;
}

boost::asio::awaitable<Status> check_backend_health() {
  Result<std::string> base = backend_access::base_url();
  if (!base.has_value()) co_return error(std::move(base).error());
  const auto& client = http::health_http_client();
  if (!client.has_value()) co_return error(client.error());
  hc::Request request;
  request.url = *base + "/health";
  hc::Outcome<hc::Response> sent = co_await (*client)->send(std::move(request));
  if (!sent.has_value()) {
    if (sent.error().stage == hc::Stage::body && sent.error().status) {
      // The head arrived; the body is not needed.
      if (hc::is_success(*sent.error().status)) co_return Status{};
      co_return error("Backend health check failed (status " +
                      hc::status_text(*sent.error().status) + ")");
    }
    logging::write("[audio] backend health send failed: {}", sent.error().describe());
    co_return error(net_error::friendly_reqwest_error(sent.error()));
  }
  if (hc::is_success(sent->status)) co_return Status{};
  co_return error("Backend health check failed (status " + hc::status_text(sent->status) + ")");
}

boost::asio::awaitable<Result<SttHealthResponse>> check_stt_health() {
  Result<std::string> base = backend_access::base_url();
  if (!base.has_value()) co_return error(std::move(base).error());
  const auto& client = http::health_http_client();
  if (!client.has_value()) co_return error(client.error());
  const auto not_ok = [](std::string reason) {
    return SttHealthResponse{false, std::move(reason)};
  };
  backend_access::TokenResult token = co_await backend_access::access_token();
  if (!token.has_value()) co_return not_ok("Auth failed: " + token.error().display());
  hc::Request request;
  request.url = *base + "/api/ai/stt/health";
  request.headers = {{"Authorization", "Bearer " + *token}};
  const std::string url = request.url;
  hc::Outcome<hc::Response> sent = co_await (*client)->send(std::move(request));
  if (!sent.has_value()) {
    const hc::Error& e = sent.error();
    if (e.stage == hc::Stage::body && e.status && !hc::is_success(*e.status)) {
      co_return not_ok("STT health check failed (status " + hc::status_text(*e.status) + ")");
    }
    if (e.stage == hc::Stage::body) {
      co_return not_ok("Failed to parse STT health response: " + e.describe());
    }
    logging::write("[audio] STT health send failed: {}", e.describe());
    co_return not_ok(net_error::friendly_reqwest_error(e));
  }
  if (!hc::is_success(sent->status)) {
    co_return not_ok("STT health check failed (status " + hc::status_text(sent->status) + ")");
  }
  Result<SttHealthResponse> parsed = core::json::read_text<SttHealthResponse>(sent->body);
  if (!parsed.has_value()) {
    co_return not_ok("Failed to parse STT health response: " +
                     hc::decode_error(url, parsed.error()).describe());
  }
  co_return std::move(*parsed);
}

boost::asio::awaitable<Result<AudioResponse>> transcribe_audio(std::string audio_base64) {
  Result<std::vector<std::uint8_t>> clip = api_helpers::decode_audio_base64(audio_base64);
  if (!clip.has_value()) co_return error(std::move(clip).error());
  Result<std::string> base = backend_access::base_url();
  if (!base.has_value()) co_return error(std::move(base).error());
  const auto failed = [](std::string text) {
    return AudioResponse{false, std::nullopt, std::move(text)};
  };
  const auto& client = http::api_http_client();
  if (!client.has_value()) co_return failed("Failed to prepare audio payload: " + client.error());
  Result<std::vector<std::uint8_t>> random = core::crypto::random_bytes(12);
  if (!random.has_value()) co_return failed("Failed to prepare audio payload: " + random.error());
  const std::string boundary = "brisvale-" + core::encoding::hex_encode(*random);
  std::string body = "--" + boundary + "\r\n" +
                     "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n" +
                     "Content-Type: audio/wav\r\n\r\n";
  body.append(clip->begin(), clip->end());
  body += "\r\n--" + boundary + "--\r\n";

  backend_access::TokenResult token = co_await backend_access::access_token();
  if (!token.has_value()) co_return failed("Auth failed: " + token.error().display());
  hc::Request request;
  request.method = "POST";
  request.url = *base + "/api/ai/stt/transcribe";
  request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                     {"Authorization", "Bearer " + *token}};
  request.body = std::move(body);
  hc::Outcome<hc::Response> sent = co_await (*client)->send(std::move(request));
  if (!sent.has_value()) {
    const hc::Error& e = sent.error();
    if (e.stage == hc::Stage::body && e.status && !hc::is_success(*e.status)) {
      co_return failed("Transcription failed (" + hc::status_text(*e.status) + "): ");
    }
    if (e.stage == hc::Stage::body) {
      co_return failed("Failed to read transcription response: " + e.describe());
    }
    logging::write("[audio] transcribe send failed: {}", e.describe());
    co_return failed(net_error::friendly_reqwest_error(e));
  }
  if (!hc::is_success(sent->status)) {
    co_return failed("Transcription failed (" + hc::status_text(sent->status) +
                     "): " + core::utf8::to_valid(sent->body));
  }
  const std::string reply = core::utf8::to_valid(sent->body);
  std::string text;
  Result<core::json::Document> parsed = core::json::parse(reply);
  std::optional<core::json::Value> member;
  if (parsed.has_value()) member = parsed->root().find("text");
  if (member && member->kind() == core::json::Kind::string) {
    text = std::string(member->as_string());
  } else {
    text = std::string(core::utf8::trim_white_space(reply));
  }
  if (text.empty()) co_return failed("Empty transcription");
  co_return AudioResponse{true, std::move(text), std::nullopt};
}

}  // namespace api::client::audio
