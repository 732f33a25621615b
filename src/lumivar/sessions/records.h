// Reading the keys of the agents' JSON records. A key's string counts only when
// the record is an object, the key's value is a JSON string and that string is
// not blank (Unicode white space only); the string is then used exactly as
// recorded, untrimmed. A missing key, another JSON type or a blank string are
// all absent.
//
// Threads: any; pure functions over values that must outlive the answer.
#pragma once
#include <optional>
#include <string_view>

#include "core/json.h"

namespace lumivar::sessions {

// The member `key` of an object record; absent for a non-object.
std::optional<core::json::Value> member(core::json::Value record, std::string_view key);
// The non-blank string under `key`, as recorded.
std::optional<std::string_view> string_of(core::json::Value record, std::string_view key);
// Whether the string under "type" is present and equals `type` exactly.
bool has_type(core::json::Value record, std::string_view type);
// Whether the value under `key` is the JSON value true (a string "true" is not).
bool is_true(core::json::Value record, std::string_view key);

}  // namespace lumivar::sessions
