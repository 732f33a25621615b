/*
 * Rebuilds each back-end event from checked members: sanitize_model_event picks a builder by
 * "type", and the builder copies what it knows into a new object, so an unknown member is dropped.
 * A bad required member refuses the whole event with a fixed text, while a bad optional one is
 * left out, shortened or set to zero. The continuation token is read from the raw event by a
 * separate call and has no place in the rebuilt "done".
 */
#include "meeting_pi/transport/events.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string_view>

#include "meeting_pi/protocol.h"

namespace meeting_pi::transport {
namespace {

using nlohmann::json;

constexpr std::uint64_t usage_cap = 10'000'000;
constexpr std::size_t max_sources = 8;
constexpr std::size_t max_url_bytes = 500;
constexpr std::size_t max_delta_bytes = 64'000;

// The pointer leads into `object` and is valid only while that lives unchanged. Null means the key
// is missing; a member holding JSON null gives a pointer that is not null.
const json* member(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string* string_member(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool tool_id_char(char c) {
  // The cast matters: isalnum is undefined for negative values, which a plain char above 127 may
  // have.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == ':' ||
         c == '_';
}

Result<json> text_delta(const json& event) {
  const std::string* delta = string_member(event, "delta");
  // Counted in bytes: 64,000 pass and 64,001 are refused, not cut. An empty delta passes.
  if (delta == nullptr || delta->size() > max_delta_bytes) {
    return error("Meeting Pi backend text is invalid");
  }
  json out{{"type", "text_delta"}, {"delta", *delta}};
  // A phase other than these two is dropped and the text still goes through.
  if (const std::string* phase = string_member(event, "phase");
      phase != nullptr && (*phase == "final_answer" || *phase == "commentary")) {
    out["phase"] = *phase;
  }
  return out;
}

Result<json> tool_call(const json& event) {
  const std::string* id = string_member(event, "id");
  if (id == nullptr || id->empty() || id->size() > 128 || !std::ranges::all_of(*id, tool_id_char)) {
    return error("Meeting Pi backend tool id is invalid");
  }
  static constexpr std::array<std::string_view, 5> names = {"ls", "read", "grep", "find",
                                                            "codemode"};
  const std::string* name = string_member(event, "name");
  if (name == nullptr || std::ranges::find(names, *name) == names.end()) {
    return error("Meeting Pi backend tool is invalid");
  }
  // The arguments stay text and are not parsed here. The byte limit depends on the tool: 5,000
  // bytes are refused for "read" and accepted for "codemode".
  const std::string* arguments = string_member(event, "arguments");
  const std::size_t limit = *name == "codemode" ? 32'768 : 4'096;
  if (arguments == nullptr || arguments->size() > limit) {
    return error("Meeting Pi backend tool arguments are invalid");
  }
  return json{{"type", "tool_call"}, {"id", *id}, {"name", *name}, {"arguments", *arguments}};
}

Result<json> web_search(const json& event) {
  constexpr std::string_view invalid = "Meeting Pi web search event is invalid";
  const std::string* raw_id = string_member(event, "id");
  if (raw_id == nullptr) return error(std::string(invalid));
  // Cut first and tested afterwards, so an id of which the cut leaves nothing is refused as well.
  std::string id = display_cut(*raw_id, 128);
  if (id.empty()) return error(std::string(invalid));
  const std::string* status = string_member(event, "status");
  if (status == nullptr || (*status != "started" && *status != "sources" && *status != "done")) {
    return error(std::string(invalid));
  }
  json sources = json::array();
  if (const json* list = member(event, "sources"); list != nullptr && list->is_array()) {
    for (const json& entry : *list) {
      // The cap counts kept sources, so a refused entry takes no place: of 10 entries with 2 bad
      // ones, all 8 good ones are kept.
      if (sources.size() >= max_sources) break;
      if (std::optional<json> kept = search_source_entry(entry)) sources.push_back(*kept);
    }
  }
  // "sources" is present in the result even when empty; "query" is added only if something is left
  // after the cut.
  json out{{"type", "web_search"},
           {"id", std::move(id)},
           {"status", *status},
           {"sources", std::move(sources)}};
  if (const std::string* query = string_member(event, "query")) {
    std::string cut = display_cut(*query, 300);
    if (!cut.empty()) out["query"] = std::move(cut);
  }
  return out;
}

Result<json> done(const json& event) {
  const std::string* reason = string_member(event, "finish_reason");
  if (reason == nullptr || (*reason != "stop" && *reason != "length" && *reason != "tool_calls")) {
    return error("Meeting Pi finish reason is invalid");
  }
  // Without a usage member a JSON null is passed on, for which sanitize_usage gives four zeros, so
  // a rebuilt "done" has all the counts.
  const json* usage = member(event, "usage");
  return json{{"type", "done"},
              {"finish_reason", *reason},
              {"usage", sanitize_usage(usage != nullptr ? *usage : json())}};
}

Result<json> backend_error(const json& event) {
  const std::string* message = string_member(event, "message");
  if (message == nullptr) return error("Meeting Pi backend error is invalid");
  return json{{"type", "error"}, {"message", single_line_cut(*message, 1'000)}};
}

}  // namespace

// Does not fail: a value that is no object, a missing key or a bad count gives 0 for the key
// concerned.
json sanitize_usage(const json& usage) {
  json out = json::object();
  for (const char* key : {"input_tokens", "output_tokens", "cached_tokens", "cache_write_tokens"}) {
    std::uint64_t count = 0;
    if (usage.is_object()) {
      const json* value = member(usage, key);
      // A non-negative integer may be stored as signed or unsigned, hence the two tests; the sign
      // is checked before the unsigned read, where -5 would turn into a huge number. So -5 and 3.5
      // give 0, and 12,000,000 gives 10,000,000.
      const bool whole = value != nullptr && value->is_number_integer() &&
                         (value->is_number_unsigned() || value->get<std::int64_t>() >= 0);
      if (whole) count = std::min(value->get<std::uint64_t>(), usage_cap);
    }
    out[key] = count;
  }
  return out;
}

std::optional<json> search_source_entry(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const std::string* url = string_member(entry, "url");
  // An address is taken whole or the source is dropped, since a cut address would lead elsewhere;
  // a title is merely shortened.
  if (url == nullptr || url->size() > max_url_bytes ||
      !(starts_with_folded(*url, "https://") || starts_with_folded(*url, "http://"))) {
    return std::nullopt;
  }
  json out{{"url", *url}};
  if (const std::string* title = string_member(entry, "title")) {
    out["title"] = display_cut(*title, 200);
  }
  return out;
}

// Three outcomes: an error, an empty optional for an event without a token, or the token. Call it
// on the raw event, before sanitize_model_event, whose result no longer holds the token.
Result<std::optional<std::string>> continuation_token(const json& event) {
  const std::string* type = event.is_object() ? string_member(event, "type") : nullptr;
  if (type == nullptr) return error("Meeting Pi protocol type is invalid");
  if (*type != "done") return std::optional<std::string>();
  const json* token = member(event, "continuation_token");
  // Only a missing key counts as no token. A token of JSON null is present, fails the string test
  // below and is refused.
  if (token == nullptr) return std::optional<std::string>();
  const std::string* reason = string_member(event, "finish_reason");
  if (!token->is_string() || reason == nullptr || *reason != "tool_calls") {
    return error("Meeting Pi continuation token is invalid");
  }
  const std::string& text = token->get_ref<const std::string&>();
  // Upper and lower case digits both pass, and the token is returned as written.
  if (text.size() != 64 || !std::ranges::all_of(text, [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return error("Meeting Pi continuation token is invalid");
  }
  return std::optional<std::string>(text);
}

Result<json> sanitize_model_event(json event) {
  const std::string* type = event.is_object() ? string_member(event, "type") : nullptr;
  if (type == nullptr) return error("Meeting Pi protocol type is invalid");
  if (*type == "text_delta") return text_delta(event);
  if (*type == "tool_call") return tool_call(event);
  if (*type == "web_search") return web_search(event);
  if (*type == "done") return done(event);
  if (*type == "error") return backend_error(event);
  return error("Meeting Pi backend returned an unsupported event");
}

// Compares the type alone, so it suits events that sanitize_model_event has already rebuilt.
bool is_terminal(const json& event) {
  const auto type = event.find("type");
  return type != event.end() && (*type == "done" || *type == "error");
}

}  // namespace meeting_pi::transport
