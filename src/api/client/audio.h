// Health checks of the back end and of its speech-to-text service, on the
// health client (5 s per request in total; api/client/http.h).
//
// check_backend_health: GET "/health" without a token; null for a 2xx status,
// else "Backend health check failed (status {})"; a send failure is logged
// ("[audio] backend health send failed: {}") and answered with the net_error text.
// check_stt_health: GET "/api/ai/stt/health" with the bearer token; fails only
// when no client can be had; every later failure is {ok: false, reason: text}:
// "Auth failed: {}", the net_error text (logged first), "STT health check failed
// (status {})", "Failed to parse STT health response: {}"; a readable reply is
// passed on unchanged.
//
// Threads: any coroutine.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace api::client::audio {

struct SttHealthResponse {
  bool ok = false;
  std::optional<std::string> reason;
  bool operator==(const SttHealthResponse&) const = default;
};
constexpr auto json_record(core::json::Tag<SttHealthResponse>) {
  using core::json::field;
  return core::json::record<SttHealthResponse>(
      "SttHealthResponse", field<&SttHealthResponse::ok>("ok"),
      field<&SttHealthResponse::reason>("reason", {.default_if_missing = true}));
}

// The result of a clip transcription: either success, a non-empty
// transcription and no error, or no success, no transcription and the error.
struct AudioResponse {
  bool success = false;
  std::optional<std::string> transcription;
  std::optional<std::string> error;
  bool operator==(const AudioResponse&) const = default;
};
constexpr auto json_record(core::json::Tag<AudioResponse>) {
  using core::json::field;
  return core::json::record<AudioResponse>(
      "AudioResponse", field<&AudioResponse::success>("success"),
      field<&AudioResponse::transcription>("transcription"), field<&AudioResponse::error>("error"));
}

// Decodes the clip (api_helpers::decode_audio_base64; its text fails the call),
// then POSTs it as "audio.wav" (audio/wav, form field "file") to
// "/api/ai/stt/transcribe" on the API client with the bearer token. Every later
// failure is an AudioResponse without success: "Auth failed: {}", the net_error
// text (logged first: "[audio] transcribe send failed: {}"), "Transcription
// failed ({status}): {body}", "Failed to read transcription response: {}",
// "Empty transcription". The transcription is a JSON reply's string `text` as
// sent, else the whole reply trimmed.
boost::asio::awaitable<Result<AudioResponse>> transcribe_audio(std::string audio_base64);

boost::asio::awaitable<Status> check_backend_health();
boost::asio::awaitable<Result<SttHealthResponse>> check_stt_health();

}  // namespace api::client::audio
