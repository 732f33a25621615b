// Screening of a worker's model step: the body of a model_request is checked
// against fixed bounds and rebuilt from the checked values plus the members
// only the host decides (kind, scope, tools, a fresh request id, streaming),
// so nothing the worker wrote reaches the back end unchecked. A prompt-cache
// warm-up uses the same screening, then a shortened body. Pure computation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace meeting_pi::transport {

inline constexpr std::uint64_t max_context_units = 2'500'000;

// The UTF-16 length of valid UTF-8 text.
std::uint64_t utf16_units(std::string_view text);

// The text size of one message's "content" (absent or null: 0); "Meeting Pi
// model content is invalid" for a boolean, number or object.
Result<std::uint64_t> content_text_chars(const nlohmann::json* content);

// The secured model body, or the refusal text. `live` is true for a live
// meeting session; `continuation_token` is the turn's token for this step.
Result<nlohmann::json> secured_model_body(nlohmann::json body, bool live,
                                          std::string_view session_scope,
                                          std::optional<std::string> continuation_token);

// A secured body (built without a token) shortened for a prompt-cache warm-up.
nlohmann::json warm_up_body(nlohmann::json secured);

}  // namespace meeting_pi::transport
