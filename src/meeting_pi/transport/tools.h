// The workspace file tools the host offers the model with every relayed model
// step, and the bounds on the free texts and the size of a step's body. The
// tool definitions always come from here: a definition the worker wrote never
// leaves the host. Pure computation.
#pragma once
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace meeting_pi::transport {

// The five tool definitions: read, grep, find, ls, codemode.
nlohmann::json workspace_file_tools();

// The "function"."name" strings of an array's elements, in order; empty for
// anything that is not an array.
std::vector<std::string> tool_names(const nlohmann::json& tools);

// The catalogue narrowed to `names` (catalogue order, each once), or without
// "find" and "codemode" when no names were given.
nlohmann::json select_tools(const std::optional<std::vector<std::string>>& names);

// None for an absent member or null, the string when it has at most `limit`
// bytes; "Meeting Pi {label} is too long ({n} bytes, limit {limit})" or
// "Meeting Pi {label} is invalid".
Result<std::optional<std::string>> bounded_optional_string(const nlohmann::json* member,
                                                           std::size_t limit,
                                                           std::string_view label);

inline constexpr std::size_t max_backend_request_bytes = 33'554'432;

// The compact encoding of `body`, or "Meeting Pi backend request is too large"
// when it is longer than 32 MiB or cannot be encoded.
Result<std::string> enforce_serialized_limit(const nlohmann::json& body);

}  // namespace meeting_pi::transport
