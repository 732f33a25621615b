#include "api/requests/requests_commands.h"

#include <utility>

#include "api/client/feedback.h"

namespace api::requests {

boost::asio::awaitable<Result<api::client::audio::AudioResponse>> transcribe_audio(
    std::string audio_base64) {
  co_return co_await api::client::audio::transcribe_audio(std::move(audio_base64));
}

boost::asio::awaitable<Status> check_backend_health() {
  co_return co_await api::client::audio::check_backend_health();
}

boost::asio::awaitable<Result<api::client::audio::SttHealthResponse>> check_stt_health() {
  co_return co_await api::client::audio::check_stt_health();
}

boost::asio::awaitable<Status> submit_meeting_feedback(std::string conversation_id,
                                                       std::optional<std::uint8_t> helpfulness,
                                                       std::optional<std::uint8_t> accuracy,
                                                       std::optional<std::uint8_t> relevance,
                                                       std::optional<std::uint8_t> speed,
                                                       std::optional<std::string> comment) {
  api::client::feedback::Feedback feedback;
  feedback.conversation_id = std::move(conversation_id);
  feedback.helpfulness = helpfulness;
  feedback.accuracy = accuracy;
  feedback.relevance = relevance;
  feedback.speed = speed;
  feedback.comment = std::move(comment);
  co_return co_await api::client::feedback::submit_meeting_feedback(std::move(feedback));
}

boost::asio::awaitable<Result<nlohmann::json>> get_activity() {
  co_return error(std::string(deprecated_text));
}

boost::asio::awaitable<Result<SystemPromptResponse>> create_system_prompt(std::string) {
  co_return error(std::string(deprecated_text));
}

boost::asio::awaitable<std::vector<Model>> fetch_models() { co_return std::vector<Model>{}; }

}  // namespace api::requests
