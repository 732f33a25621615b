#include "rag/commands/intent.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/http_client.h"
#include "core/http_request.h"
#include "core/json.h"
#include "core/text_case.h"
#include "core/url.h"
#include "core/utf8.h"
#include "db/backend/backend.h"
#include "logging/logging.h"
#include "rag/classify.h"
#include "rag/preview.h"

namespace rag::intent {
namespace http = core::http_client;
namespace {

using Json = nlohmann::json;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The string variables in ascending name order.
std::vector<std::pair<std::string, std::string>> string_variables(
    const std::optional<Json>& variables) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!variables.has_value() || !variables->is_object()) return out;
  for (const auto& [name, value] : variables->items()) {
    if (value.is_string()) out.emplace_back(name, value.get<std::string>());
  }
  std::sort(out.begin(), out.end());
  return out;
}

Json message(std::string_view role, std::string_view content) {
  Json m = Json::object();
  m["role"] = role;
  m["content"] = content;
  return m;
}

std::string cut_body(std::string_view body) {
  return std::string(prefix_bytes(body, logged_body_bytes));
}

bool has_cr_or_lf(std::string_view text) {
  return text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

bool is_http_url(std::string_view url) {
  const std::string lower =
      core::text::to_lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

std::optional<std::uint64_t> parse_index(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

const std::string_view intent_system_prompt =
    R"prompt(You are an intent classifier. Classify the user's message into ONE of these intents:

- decision: User is making or stating a decision
  Examples: "We decided to go with X", "Let's go with option A", "We agreed on Y", "Final decision is Z", "We're going with 12 months", "ہم نے X کا فیصلہ کیا", "آپشن A کے ساتھ چلتے ہیں"
  
- decision_query: User is asking about past decisions or what was decided previously
  Examples: "What did we decide?", "What was our decision about X?", "کیا فیصلہ کیا تھا؟", "ہم نے کیا فیصلہ کیا؟"
  
- action_request: User wants to create an action item, task, or reminder
  Examples: "I need to do X", "Please remind me to Y", "Add action item: Z", "مجھے X کرنا ہے", "یاد دہانی شامل کریں"
  
- general_chat: Normal conversation, questions, or general chat that doesn't fit above categories
  Examples: "How are you?", "Tell me about X", "کیا حال ہے؟", "X کے بارے میں بتائیں"

Support both English and Urdu (and other languages). Respond with ONLY the intent label (decision, decision_query, action_request, or general_chat).
No explanations, no additional text, just the label.)prompt";

std::string_view label(UserIntent intent) {
  switch (intent) {
    case UserIntent::decision:
      return "decision";
    case UserIntent::decision_query:
      return "decision_query";
    case UserIntent::action_request:
      return "action_request";
    case UserIntent::general_chat:
      break;
  }
  return "general_chat";
}

std::string_view log_name(UserIntent intent) {
  switch (intent) {
    case UserIntent::decision:
      return "Decision";
    case UserIntent::decision_query:
      return "DecisionQuery";
    case UserIntent::action_request:
      return "ActionRequest";
    case UserIntent::general_chat:
      break;
  }
  return "GeneralChat";
}

Json replace_variable_in_json_string(const Json& value, std::string_view placeholder,
                                     std::string_view replacement) {
  if (value.is_string()) return replace_all(value.get<std::string>(), placeholder, replacement);
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value)
      out.push_back(replace_variable_in_json_string(item, placeholder, replacement));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) {
      out[key] = replace_variable_in_json_string(item, placeholder, replacement);
    }
    return out;
  }
  return value;
}

Json replace_variables_in_json(const Json& value, const Json& variables) {
  Json out = value;
  for (const auto& [name, text] : string_variables(variables)) {
    out = replace_variable_in_json_string(out, "{{" + upper_ascii(name) + "}}", text);
  }
  return out;
}

std::optional<Json> get_value_by_path(const Json& value, std::string_view path) {
  const Json* current = &value;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    const std::string_view segment =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const std::size_t bracket = segment.find('[');
    if (bracket == std::string_view::npos) {
      if (segment.empty() || !current->is_object()) return std::nullopt;
      const auto found = current->find(std::string(segment));
      if (found == current->end()) return std::nullopt;
      current = &*found;
    } else {
      const std::string_view name = segment.substr(0, bracket);
      if (name.empty() || segment.size() <= bracket + 1) return std::nullopt;
      if (static_cast<unsigned char>(segment.back()) >= 0x80) return std::nullopt;
      const std::string_view inner = segment.substr(bracket + 1, segment.size() - bracket - 2);
      if (inner.find('[') != std::string_view::npos || inner.find(']') != std::string_view::npos) {
        return std::nullopt;
      }
      const std::optional<std::uint64_t> index = parse_index(inner);
      if (!index.has_value() || !current->is_object()) return std::nullopt;
      const auto found = current->find(std::string(name));
      if (found == current->end() || !found->is_array() || *index >= found->size())
        return std::nullopt;
      current = &(*found)[static_cast<std::size_t>(*index)];
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return *current;
}

Json build_provider_body(const CustomProviderConfig& config, std::string_view text) {
  const auto two_messages = [&] {
    return Json::array({message("system", intent_system_prompt), message("user", text)});
  };
  const auto settings = [](Json& body) {
    body["stream"] = false;
    body["temperature"] = 0.1;
    body["max_tokens"] = 10;
  };
  if (!config.body_template.has_value() || config.body_template->is_null()) {
    Json body = Json::object();
    body["messages"] = two_messages();
    settings(body);
    return body;
  }
  Json body = replace_variables_in_json(*config.body_template, config.variables.value_or(Json()));
  body = replace_variable_in_json_string(body, "{{SYSTEM_PROMPT}}", intent_system_prompt);
  body = replace_variable_in_json_string(body, "{{TEXT}}", text);
  if (!body.is_object()) return body;
  std::optional<std::string> member;
  for (const char* name : {"contents", "conversation", "history", "messages"}) {
    if (body.contains(name)) {
      member = name;
      break;
    }
  }
  if (!member.has_value()) {
    body["messages"] = two_messages();
  } else if (body[*member].is_array()) {
    Json& list = body[*member];
    list.insert(list.begin(), message("system", intent_system_prompt));
    list.push_back(message("user", text));
  }
  settings(body);
  return body;
}

std::string build_provider_url(const CustomProviderConfig& config, std::string_view text) {
  std::string url = config.url;
  for (const auto& [name, value] : string_variables(config.variables)) {
    url = replace_all(url, "{{" + upper_ascii(name) + "}}", value);
  }
  url = replace_all(url, "{{TEXT}}", core::url::encode_component(text));
  return replace_all(url, "{{SYSTEM_PROMPT}}", core::url::encode_component(intent_system_prompt));
}

UserIntent map_provider_label(std::string_view found) {
  const std::string label_text = core::text::to_lower(core::utf8::trim_white_space(found));
  if (label_text == "decision" || label_text == "decision_query" || label_text == "query") {
    return UserIntent::decision_query;
  }
  if (label_text == "action_request" || label_text == "action" || label_text == "request") {
    return UserIntent::action_request;
  }
  if (label_text == "general_chat" || label_text == "general" || label_text == "chat" ||
      label_text.empty()) {
    return UserIntent::general_chat;
  }
  logging::write("[Intent] Unknown intent '{}', defaulting to general_chat", label_text);
  return UserIntent::general_chat;
}

UserIntent pattern_fallback(std::string_view text) {
  return classify::classify_utterance(text) == classify::UtteranceLabel::action_item
             ? UserIntent::action_request
             : UserIntent::general_chat;
}

boost::asio::awaitable<Result<std::string>> classify_intent(
    const db::backend::BackendClient& client, std::string text) {
  Result<std::string> token = co_await client.access_token();
  if (!token.has_value()) co_return error(std::move(token).error());
  http::Request request;
  request.method = "POST";
  request.url = client.base_url() + "/api/ai/intent/classify";
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  request.headers.emplace_back("Content-Type", "application/json");
  Json body = Json::object();
  body["text"] = text;
  request.body = body.dump();
  http::Outcome<http::Reply> reply = co_await http::exchange(client.client(), std::move(request));
  if (!reply.has_value()) co_return error(db::backend::send_failure_text(reply.error()));
  if (reply->status < 200 || reply->status > 299) {
    co_return error(fmt::format("Intent classify API error {}: {}",
                                http::status_text(reply->status), reply->body));
  }
  const Result<core::json::Document> document = core::json::parse(reply->body);
  if (!document.has_value() || document->root().kind() != core::json::Kind::object) {
    co_return error("Failed to parse response: expected a JSON object");
  }
  const Json& parsed = document->root().raw();
  const auto intent = parsed.find("intent");
  if (intent == parsed.end() || !intent->is_string()) {
    co_return error("Failed to parse response: missing field `intent`");
  }
  co_return intent->get<std::string>();
}

boost::asio::awaitable<UserIntent> identify_with_custom_provider(CustomProviderConfig config,
                                                                 std::string text) {
  const auto fallback = [&text]() { return pattern_fallback(text); };
  http::Request request;
  request.method = "POST";
  request.url = build_provider_url(config, text);
  request.timeout = provider_timeout;
  request.headers.emplace_back("Content-Type", "application/json");
  bool unusable = !is_http_url(request.url);
  std::string why = unusable ? "only http and https addresses are used" : "";
  if (config.headers.has_value() && config.headers->is_object()) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : config.headers->items()) {
      if (value.is_string()) headers.emplace_back(name, value.get<std::string>());
    }
    std::sort(headers.begin(), headers.end());
    for (auto& [name, value] : headers) {
      for (const auto& [var, var_value] : string_variables(config.variables)) {
        value = replace_all(value, "{{" + upper_ascii(var) + "}}", var_value);
      }
      if (has_cr_or_lf(name) || has_cr_or_lf(value)) {
        unusable = true;
        why = fmt::format("header {} holds a line break", core::utf8::to_valid(name));
      }
      request.headers.emplace_back(name, value);
    }
  }
  request.body = build_provider_body(config, text).dump();
  if (unusable) {
    logging::write(
        "[Intent] Custom provider HTTP request failed ({}), using pattern-based classification",
        "builder error: " + why);
    co_return fallback();
  }
  Result<std::shared_ptr<http::Client>> created = http::Client::create();
  if (!created.has_value()) {
    logging::write(
        "[Intent] Custom provider HTTP request failed ({}), using pattern-based classification",
        created.error());
    co_return fallback();
  }
  http::Outcome<http::Reply> reply = co_await http::exchange(**created, std::move(request));
  if (!reply.has_value()) {
    logging::write(
        "[Intent] Custom provider HTTP request failed ({}), using pattern-based classification",
        reply.error().describe());
    co_return fallback();
  }
  if (reply->status < 200 || reply->status > 299) {
    logging::write(
        "[Intent] Custom provider API returned error {} ({}), using pattern-based classification",
        http::status_text(reply->status),
        reply->body_error.has_value() ? std::string("Unknown error") : cut_body(reply->body));
    co_return fallback();
  }
  Result<core::json::Document> document = error("the answer could not be read");
  if (!reply->body_error.has_value()) document = core::json::parse(reply->body);
  if (!document.has_value()) {
    logging::write(
        "[Intent] Failed to parse custom provider response ({}), using pattern-based "
        "classification",
        reply->body_error.has_value() ? reply->body_error->describe() : std::string("not JSON"));
    co_return fallback();
  }
  const Json& parsed = document->root().raw();
  std::optional<std::string> found;
  if (config.response_content_path.has_value()) {
    if (auto at = get_value_by_path(parsed, *config.response_content_path); at && at->is_string()) {
      found = at->get<std::string>();
    }
  }
  if (!found.has_value()) {
    if (auto at = get_value_by_path(parsed, "choices[0].message.content"); at && at->is_string()) {
      found = at->get<std::string>();
    }
  }
  for (const char* key : {"content", "text"}) {
    if (found.has_value()) break;
    if (parsed.is_object() && parsed.contains(key) && parsed[key].is_string()) {
      found = parsed[key].get<std::string>();
    }
  }
  if (!found.has_value()) {
    logging::write(
        "[Intent] Invalid custom provider response format: no content found, using "
        "pattern-based classification");
    co_return fallback();
  }
  const UserIntent intent = map_provider_label(*found);
  logging::write("[Intent] Identified intent (custom provider): {} for text: '{}'",
                 log_name(intent), preview_str(text, 50));
  co_return intent;
}

boost::asio::awaitable<Result<UserIntent>> identify_user_intent(
    std::string text, std::optional<CustomProviderConfig> provider) {
  if (core::utf8::trim_white_space(text).size() < 3) co_return UserIntent::general_chat;
  if (provider.has_value())
    co_return co_await identify_with_custom_provider(std::move(*provider), text);
  const Result<std::shared_ptr<const db::backend::BackendClient>>& client = db::backend::backend();
  if (!client.has_value()) {
    logging::write("[Intent] Backend client unavailable ({}), using pattern-based classification",
                   client.error());
    co_return pattern_fallback(text);
  }
  Result<std::string> answer = co_await classify_intent(**client, text);
  if (!answer.has_value()) {
    logging::write("[Intent] Backend classify failed ({}), using pattern-based classification",
                   answer.error());
    co_return pattern_fallback(text);
  }
  UserIntent intent = UserIntent::general_chat;
  if (*answer == "decision_query") intent = UserIntent::decision_query;
  if (*answer == "action_request") intent = UserIntent::action_request;
  logging::write("[Intent] Identified intent: {} for text: '{}'", log_name(intent),
                 preview_str(text, 50));
  co_return intent;
}

}  // namespace rag::intent
