/*
 * Checks a worker's model body and builds a new one: secured_model_body takes out the messages,
 * sums their text size, validates each option and writes the checked values into a fresh object,
 * so members it does not read are lost. The first failed check ends the call with its refusal
 * text. Text is counted in UTF-16 units with sums that cannot wrap, and the finished body is held
 * to a serialized limit as well. warm_up_body only strips a body already secured, so screening has
 * to come first.
 */
#include "meeting_pi/transport/model_body.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "meeting_pi/prompt_input.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/transport/tools.h"

namespace meeting_pi::transport {
namespace {

using nlohmann::json;

constexpr std::string_view too_large = "Meeting Pi model context is too large";
constexpr std::string_view numeric_invalid = "Meeting Pi numeric model option is invalid";
constexpr std::array<std::string_view, 4> actions = {"recap", "assist", "followup", "what-to-say"};
constexpr std::array<const char*, 4> flags = {"require_tool", "no_tools", "agentic", "setup"};

const json* body_member(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Compares with the room left before adding, because an unsigned sum would wrap to a small number
// and pass the later limit. On false, `total` is unchanged.
bool add(std::uint64_t& total, std::uint64_t more) {
  if (more > std::numeric_limits<std::uint64_t>::max() - total) return false;
  total += more;
  return true;
}

// An integer written without sign, fraction or exponent, within [low, high].
Result<std::uint64_t> plain_integer(const json* value, std::uint64_t fallback, std::uint64_t low,
                                    std::uint64_t high) {
  // Only a missing member gets the fallback; a JSON null is present and is refused.
  if (value == nullptr) return fallback;
  // A parsed non-negative integer is unsigned; one built in code may be signed.
  if (!value->is_number_integer() ||
      (!value->is_number_unsigned() && value->get<std::int64_t>() < 0)) {
    return error(std::string(numeric_invalid));
  }
  const auto number = value->get<std::uint64_t>();
  // Out of range means refused, not clamped: with bounds 250 and 120,000, a value of 100 is an
  // error.
  if (number < low || number > high) return error(std::string(numeric_invalid));
  return number;
}

// Adds up the argument text of the message's tool calls; names and ids are not counted. An entry
// of another shape adds nothing and is no error.
Result<std::uint64_t> tool_call_chars(const json& message) {
  const auto calls = message.find("tool_calls");
  std::uint64_t total = 0;
  if (calls == message.end() || !calls->is_array()) return total;
  for (const json& call : *calls) {
    if (!call.is_object()) continue;
    const auto function = call.find("function");
    if (function == call.end() || !function->is_object()) continue;
    const auto arguments = function->find("arguments");
    if (arguments == function->end() || !arguments->is_string()) continue;
    if (!add(total, utf16_units(arguments->get_ref<const std::string&>()))) {
      return error(std::string(too_large));
    }
  }
  return total;
}

}  // namespace

// Counts lead bytes. Characters of one to three bytes take one unit and those of four bytes two, a
// surrogate pair: "a" (1 byte), "é" (2 bytes) and an emoji of 4 bytes give 1 + 1 + 2 = 4.
std::uint64_t utf16_units(std::string_view text) {
  std::uint64_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

Result<std::uint64_t> content_text_chars(const json* content) {
  if (content == nullptr || content->is_null()) return std::uint64_t{0};
  if (content->is_string()) return utf16_units(content->get_ref<const std::string&>());
  if (!content->is_array()) return error("Meeting Pi model content is invalid");
  std::uint64_t total = 0;
  // Only parts of type "text" with a string text count; parts of another type or shape add nothing
  // and do not fail the message.
  for (const json& part : *content) {
    if (!part.is_object()) continue;
    const auto type = part.find("type");
    const auto text = part.find("text");
    if (type == part.end() || !type->is_string() || *type != "text" || text == part.end() ||
        !text->is_string()) {
      continue;
    }
    if (!add(total, utf16_units(text->get_ref<const std::string&>()))) {
      return error(std::string(too_large));
    }
  }
  return total;
}

Result<json> secured_model_body(json body, bool live, std::string_view session_scope,
                                std::optional<std::string> continuation_token) {
  if (!body.is_object()) return error("Meeting Pi model body is invalid");
  const auto messages_member = body.find("messages");
  if (messages_member == body.end() || !messages_member->is_array()) {
    return error("Meeting Pi model messages are invalid");
  }
  // Moved rather than copied, as the messages can be large. The iterator must not be used after
  // the erase that follows.
  json messages = std::move(*messages_member);
  body.erase("messages");
  std::uint64_t total = 0;
  for (const json& message : messages) {
    if (!message.is_object()) return error("Meeting Pi model message is invalid");
    BV_ASSIGN_OR_RETURN(std::uint64_t chars, content_text_chars(body_member(message, "content")));
    BV_ASSIGN_OR_RETURN(const std::uint64_t calls, tool_call_chars(message));
    // Content and tool arguments are joined first, then added to the sum: 100 and 20 units raise
    // the total by 120. A false here means the sum would wrap; the real limit is tested after the
    // loop.
    if (!add(chars, calls) || !add(total, chars)) return error(std::string(too_large));
  }
  // Exactly 2,500,000 units still pass. The system prompt is not in this sum and has its own bound
  // below.
  if (total > max_context_units) return error(std::string(too_large));

  BV_ASSIGN_OR_RETURN(
      std::optional<std::string> system,
      bounded_optional_string(body_member(body, "system"), 589'824, "system prompt"));
  std::optional<std::string> action;
  // A JSON null counts as no action, unlike in the numeric options, where it is an error.
  if (const json* value = body_member(body, "action"); value != nullptr && !value->is_null()) {
    if (!value->is_string() ||
        std::ranges::find(actions, value->get_ref<const std::string&>()) == actions.end()) {
      return error("Meeting Pi action is invalid");
    }
    action = value->get<std::string>();
  }
  BV_ASSIGN_OR_RETURN(
      std::optional<std::string> user_instruction,
      bounded_optional_string(body_member(body, "user_instruction"), 2'000, "user instruction"));
  std::optional<std::string> output_language;
  if (const json* value = body_member(body, "output_language");
      value != nullptr && !value->is_null()) {
    if (!value->is_string()) return error("Meeting Pi output language is invalid");
    const std::string& text = value->get_ref<const std::string&>();
    // The length is in bytes. An empty language is refused; leaving the member out is the way to
    // give none.
    if (text.empty() || text.size() > 32 || has_control_character(text)) {
      return error("Meeting Pi output language is invalid");
    }
    output_language = text;
  }
  // The fallback is also the upper bound, so a worker can ask for fewer tokens than 4,096 but not
  // for more; 0 is refused.
  BV_ASSIGN_OR_RETURN(const std::uint64_t max_tokens,
                      plain_integer(body_member(body, "max_tokens"), 4'096, 1, 4'096));
  BV_ASSIGN_OR_RETURN(const std::uint64_t deadline_ms,
                      plain_integer(body_member(body, "deadline_ms"), 30'000, 250, 120'000));
  const json* compaction_member = body_member(body, "compaction");
  // A JSON comparison: only the boolean true matches, not 1 or "true".
  const bool compaction = compaction_member != nullptr && *compaction_member == true;
  // Stays empty when the body has no "tools" member, so select_tools can tell that from a list
  // that names none.
  std::optional<std::vector<std::string>> names;
  if (const json* tools = body_member(body, "tools"); tools != nullptr) names = tool_names(*tools);
  BV_ASSIGN_OR_RETURN(std::optional<std::string> user_name,
                      bounded_optional_string(body_member(body, "user_name"), 200, "user name"));
  BV_ASSIGN_OR_RETURN(
      std::optional<std::string> account_name,
      bounded_optional_string(body_member(body, "account_name"), 200, "account name"));
  // Outside a live meeting the only action let through is "assist"; having no action is fine too.
  if (!live && action && *action != "assist") return error("Meeting Pi action is invalid");

  json secured = json::object();
  secured["messages"] = std::move(messages);
  secured["tools"] = select_tools(names);
  secured["max_tokens"] = max_tokens;
  secured["reasoning_effort"] = "none";
  secured["context_kind"] = live ? "live_meeting" : "general";
  secured["session_scope"] = std::string(session_scope);
  secured["deadline_ms"] = deadline_ms;
  // Drawn anew at each call, so two requests built from the same body have different ids.
  secured["request_id"] = random_uuid();
  secured["meeting_pi_session"] = true;
  secured["stream"] = true;
  // Writes a key only for a value that is there, so an absent option is missing from the body and
  // not null. The value is moved out and must not be read afterwards.
  const auto put = [&secured](const char* key, std::optional<std::string>& value) {
    if (value) secured[key] = std::move(*value);
  };
  put("system", system);
  put("action", action);
  put("user_instruction", user_instruction);
  put("user_name", user_name);
  put("account_name", account_name);
  put("output_language", output_language);
  put("continuation_token", continuation_token);
  if (compaction) secured["compaction"] = true;
  for (const char* flag : flags) {
    // A flag is copied only when it is the boolean true; any other value leaves it out without an
    // error.
    const json* value = body_member(body, flag);
    if (value != nullptr && *value == true) secured[flag] = true;
  }
  // Comes last because it measures the whole body, with the system prompt, the tools and the JSON
  // syntax that the text count above leaves out.
  BV_TRY(enforce_serialized_limit(secured));
  return secured;
}

// Keeps the messages, system prompt, tools, kind and scope, and drops what belongs to a single
// turn. Erasing a key that is absent does nothing.
json warm_up_body(json secured) {
  for (const char* key :
       {"action", "user_instruction", "user_name", "account_name", "output_language",
        "require_tool", "no_tools", "compaction", "continuation_token", "setup"}) {
    secured.erase(key);
  }
  secured["max_tokens"] = 16;
  secured["warm"] = true;
  return secured;
}

}  // namespace meeting_pi::transport
