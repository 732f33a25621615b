// Reading of the records the token store keeps as JSON text (the sign-in record
// and the items of its split form). The rules are those of every strict record
// (core/json.h): keys matched exactly, unknown keys skipped, a key given twice
// refused, types and integer ranges checked, missing keys failing or defaulted
// as the record's table says. In addition the members are met in the order of
// the text, as a streaming reader meets them, and every error ends with the
// position where that reader stands when it fails:
//   "missing field `email` at line 1 column 84"
// (just after the closing brace), "duplicate field `name` at line 1 column 40"
// (just after the repeated key), "invalid type: integer `5`, expected a string
// at line 1 column 12" (just after a scalar value; at the start of an array or
// object value). Lines count from 1, columns count the bytes consumed on the
// line. Only the object form is read; a record's array form is refused.
//
// Pure functions: any thread, no blocking.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace auth::stored_json {

namespace detail {

// Byte spans of a valid JSON text's top-level value and, when it is an object,
// of its members in text order.
struct MemberSpan {
  std::size_t key_begin = 0;  // the opening quote
  std::size_t key_end = 0;    // just after the closing quote
  std::size_t value_begin = 0;
  std::size_t value_end = 0;  // just after the value
};
struct RootSpans {
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
  std::vector<MemberSpan> members;
};

// `text` must be valid JSON (core::json::parse accepted it).
RootSpans scan_root(std::string_view text);
// The member's key, with its escapes decoded.
std::string member_key(std::string_view text, const MemberSpan& member);
// " at line L column C" for the byte offset `index`.
std::string position_suffix(std::string_view text, std::size_t index);

template <class M>
inline constexpr bool is_optional = false;
template <class M>
inline constexpr bool is_optional<std::optional<M>> = true;

template <class T>
struct FieldOps {
  std::string_view name;
  bool required;  // neither optional nor defaulted when missing
  Status (*read)(core::json::Value value, T& out);
  void (*reset)(T& out);  // null unless the field is a std::optional
};

template <class T, auto Member>
Status read_member(core::json::Value value, T& out) {
  using M = std::remove_cvref_t<decltype(std::declval<T&>().*Member)>;
  return core::json::Codec<M>::read(value, out.*Member);
}

template <class T, auto Member>
void reset_member(T& out) {
  (out.*Member).reset();
}

template <class T, auto Member>
constexpr FieldOps<T> ops_of(const core::json::Field<Member>& f) {
  using M = std::remove_cvref_t<decltype(std::declval<T&>().*Member)>;
  constexpr bool optional = is_optional<M>;
  FieldOps<T> ops{f.name, !optional && !f.options.default_if_missing, &read_member<T, Member>,
                  nullptr};
  if constexpr (optional) ops.reset = &reset_member<T, Member>;
  return ops;
}

template <class T>
constexpr auto field_ops() {
  return std::apply(
      [](const auto&... f) { return std::array<FieldOps<T>, sizeof...(f)>{ops_of<T>(f)...}; },
      json_record(core::json::Tag<T>{}).fields);
}

}  // namespace detail

// Reads `text` as the record T (a type described by json_record).
template <class T>
Result<T> read(std::string_view text) {
  using core::json::Kind;
  BV_ASSIGN_OR_RETURN(const core::json::Document document, core::json::parse(text));
  const core::json::Value root = document.root();
  const detail::RootSpans spans = detail::scan_root(text);
  const auto at = [text](std::size_t index) { return detail::position_suffix(text, index); };
  const auto where = [](core::json::Value v, std::size_t begin, std::size_t end) {
    return v.kind() == Kind::array || v.kind() == Kind::object ? begin : end;
  };
  if (root.kind() != Kind::object) {
    std::string expected = "struct ";
    expected += json_record(core::json::Tag<T>{}).name;
    return error(core::json::invalid_type(root, expected) +
                 at(where(root, spans.value_begin, spans.value_end)));
  }
  static constexpr auto fields = detail::field_ops<T>();
  std::array<bool, fields.size()> seen{};
  T out{};
  for (const detail::MemberSpan& member : spans.members) {
    const std::string key = detail::member_key(text, member);
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != key) ++i;
    if (i == fields.size()) continue;
    if (seen[i]) return error(core::json::duplicate_field(key) + at(member.key_end));
    // The object's first value under this key is this member's: a repeat was refused above.
    const core::json::Value value = *root.find(key);
    Status read = fields[i].read(value, out);
    if (!read.has_value()) {
      return error(std::move(read).error() +
                   at(where(value, member.value_begin, member.value_end)));
    }
    seen[i] = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (seen[i]) continue;
    if (fields[i].reset != nullptr) {
      fields[i].reset(out);
    } else if (fields[i].required) {
      return error(core::json::missing_field(fields[i].name) + at(spans.value_end));
    }
  }
  return out;
}

}  // namespace auth::stored_json
