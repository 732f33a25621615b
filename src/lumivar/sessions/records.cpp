/*
 * Looks up keys in records of unknown shape: member() guards the lookup, and the other functions
 * add a check of the value's type.
 */
#include "lumivar/sessions/records.h"

#include "core/utf8.h"

namespace lumivar::sessions {

std::optional<core::json::Value> member(core::json::Value record, std::string_view key) {
  if (record.kind() != core::json::Kind::object) return std::nullopt;
  return record.find(key);
}

std::optional<std::string_view> string_of(core::json::Value record, std::string_view key) {
  const std::optional<core::json::Value> value = member(record, key);
  if (!value || value->kind() != core::json::Kind::string) return std::nullopt;
  const std::string_view text = value->as_string();
  if (core::utf8::is_blank(text)) return std::nullopt;
  return text;
}

bool has_type(core::json::Value record, std::string_view type) {
  const std::optional<std::string_view> found = string_of(record, "type");
  // An absent or blank "type" matches nothing, not even a blank `type`.
  return found && *found == type;
}

bool is_true(core::json::Value record, std::string_view key) {
  const std::optional<core::json::Value> value = member(record, key);
  // The kind is tested before as_bool(), so a number or a string answers false.
  return value && value->kind() == core::json::Kind::boolean && value->as_bool();
}

}  // namespace lumivar::sessions
