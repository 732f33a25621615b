// The smaller AI-request commands of the interface:
//   transcribe_audio                         one short clip to text (api/client/audio.h)
//   check_backend_health, check_stt_health  the health checks (api/client/audio.h)
//   submit_meeting_feedback                  ratings and a comment (api/client/feedback.h)
//   get_activity, create_system_prompt       retired: always "APP_ENDPOINT is
//                                            deprecated. Use backend API instead."
//   fetch_models                             always the empty list
// All asynchronous; none keeps state.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/client/audio.h"
#include "core/json.h"
#include "core/result.h"

namespace api::requests {

inline constexpr std::string_view deprecated_text =
    "APP_ENDPOINT is deprecated. Use backend API instead.";

// One AI model as the interface lists it.
struct Model {
  std::string provider;
  std::string name;
  std::string id;
  std::string model;
  std::string description;
  std::string modality;
  bool is_available = false;
  bool operator==(const Model&) const = default;
};
constexpr auto json_record(core::json::Tag<Model>) {
  using core::json::field;
  return core::json::record<Model>(
      "Model", field<&Model::provider>("provider"), field<&Model::name>("name"),
      field<&Model::id>("id"), field<&Model::model>("model"),
      field<&Model::description>("description"), field<&Model::modality>("modality"),
      field<&Model::is_available>("isAvailable"));
}

struct SystemPromptResponse {
  std::string prompt_name;
  std::string system_prompt;
  bool operator==(const SystemPromptResponse&) const = default;
};
constexpr auto json_record(core::json::Tag<SystemPromptResponse>) {
  using core::json::field;
  return core::json::record<SystemPromptResponse>(
      "SystemPromptResponse", field<&SystemPromptResponse::prompt_name>("prompt_name"),
      field<&SystemPromptResponse::system_prompt>("system_prompt"));
}

boost::asio::awaitable<Result<api::client::audio::AudioResponse>> transcribe_audio(
    std::string audio_base64);
boost::asio::awaitable<Status> check_backend_health();
boost::asio::awaitable<Result<api::client::audio::SttHealthResponse>> check_stt_health();
boost::asio::awaitable<Status> submit_meeting_feedback(std::string conversation_id,
                                                       std::optional<std::uint8_t> helpfulness,
                                                       std::optional<std::uint8_t> accuracy,
                                                       std::optional<std::uint8_t> relevance,
                                                       std::optional<std::uint8_t> speed,
                                                       std::optional<std::string> comment);
boost::asio::awaitable<Result<nlohmann::json>> get_activity();
boost::asio::awaitable<Result<SystemPromptResponse>> create_system_prompt(std::string user_prompt);
boost::asio::awaitable<std::vector<Model>> fetch_models();

}  // namespace api::requests
