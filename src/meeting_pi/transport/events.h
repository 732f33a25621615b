// The back end's agent-step events as the worker receives them: each event is
// screened into a fixed shape (text_delta, tool_call, web_search, done with a
// usage record, error); the continuation token of a "done" event is read for
// the host and never forwarded. Pure computation.
#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "core/result.h"

namespace meeting_pi::transport {

// {"input_tokens", "output_tokens", "cached_tokens", "cache_write_tokens"}:
// each a non-negative integer of the value capped at 10,000,000, else 0.
nlohmann::json sanitize_usage(const nlohmann::json& usage);

// {"url", "title"?} of one web-search source, or none.
std::optional<nlohmann::json> search_source_entry(const nlohmann::json& entry);

// The token of a "done" event that has one: 64 hexadecimal digits, with
// "finish_reason" "tool_calls"; "Meeting Pi continuation token is invalid" or
// "Meeting Pi protocol type is invalid".
Result<std::optional<std::string>> continuation_token(const nlohmann::json& event);

// The event as forwarded to the worker, or the screening failure.
Result<nlohmann::json> sanitize_model_event(nlohmann::json event);

// Whether a forwarded event ends its stream ("done" or "error").
bool is_terminal(const nlohmann::json& event);

}  // namespace meeting_pi::transport
