// Intent identification for one text of the user: stating a decision, asking
// about earlier decisions, asking for an action item, or ordinary talk. The
// answer comes from a provider the user configured when the call names one,
// otherwise from the back end's classifier; whenever that fails the phrase
// classifier decides (an action item is an action request, anything else
// general chat), and texts under 3 bytes are general chat without asking.
//
// The user's provider is reached only over http or https, without following
// redirects and within 10 s; a header value holding CR or LF fails the send.
// Log lines cut response bodies to 2 KB and never show header values.
//
// Threads: coroutines for any strand of the runtime. Log tag "[Intent]".
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace db::backend {
class BackendClient;
}  // namespace db::backend

namespace rag::intent {

enum class UserIntent { decision, decision_query, action_request, general_chat };

// "decision", "decision_query", "action_request", "general_chat".
std::string_view label(UserIntent intent);
// "Decision", "DecisionQuery", "ActionRequest", "GeneralChat".
std::string_view log_name(UserIntent intent);

struct CustomProviderConfig {
  std::string url;
  std::optional<nlohmann::json> headers;
  std::optional<nlohmann::json> body_template;
  std::optional<nlohmann::json> variables;
  std::optional<std::string> response_content_path;
};
constexpr auto json_record(core::json::Tag<CustomProviderConfig>) {
  using core::json::field;
  return core::json::record<CustomProviderConfig>(
      "CustomProviderConfig", {.accept_array = true}, field<&CustomProviderConfig::url>("url"),
      field<&CustomProviderConfig::headers>("headers"),
      field<&CustomProviderConfig::body_template>("body_template"),
      field<&CustomProviderConfig::variables>("variables"),
      field<&CustomProviderConfig::response_content_path>("response_content_path"));
}

// The classifier prompt sent to a custom provider (1,216 bytes).
extern const std::string_view intent_system_prompt;

inline constexpr std::chrono::seconds provider_timeout{10};
inline constexpr std::size_t logged_body_bytes = 2048;

// Every variable placeholder ("{{NAME}}", the name upper-cased) of a string
// variable replaced in every string of `value`, variables in ascending order.
nlohmann::json replace_variables_in_json(const nlohmann::json& value,
                                         const nlohmann::json& variables);
nlohmann::json replace_variable_in_json_string(const nlohmann::json& value,
                                               std::string_view placeholder,
                                               std::string_view replacement);
// The value at a path like "choices[0].message.content", or nothing.
std::optional<nlohmann::json> get_value_by_path(const nlohmann::json& value, std::string_view path);

// The request body for a provider: the default chat body, or the template filled.
nlohmann::json build_provider_body(const CustomProviderConfig& config, std::string_view text);
// The address with its placeholders filled (text and prompt percent-encoded).
std::string build_provider_url(const CustomProviderConfig& config, std::string_view text);

// The label found in a provider's answer, mapped; GeneralChat for an unknown one.
UserIntent map_provider_label(std::string_view label);

// The phrase classifier's answer.
UserIntent pattern_fallback(std::string_view text);

// POST {base}/api/ai/intent/classify {"text": text}: the back end's `intent`.
// Errors: the token's text, the network texts, "Intent classify API error {}:
// {}", "Failed to parse response: {}".
boost::asio::awaitable<Result<std::string>> classify_intent(
    const db::backend::BackendClient& client, std::string text);

boost::asio::awaitable<UserIntent> identify_with_custom_provider(CustomProviderConfig config,
                                                                 std::string text);

boost::asio::awaitable<Result<UserIntent>> identify_user_intent(
    std::string text, std::optional<CustomProviderConfig> provider);

}  // namespace rag::intent
