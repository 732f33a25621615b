#include "auth/stored_json.h"

#include <algorithm>

namespace auth::stored_json::detail {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

// From an opening quote to just after the closing one.
std::size_t skip_string(std::string_view text, std::size_t i) {
  ++i;
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? std::size_t{2} : std::size_t{1};
  return std::min(i + 1, text.size());
}

std::size_t skip_value(std::string_view text, std::size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return skip_string(text, i);
  if (text[i] == '{' || text[i] == '[') {
    std::size_t depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = skip_string(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < text.size() && !is_space(text[i]) && text[i] != ',' && text[i] != '}' &&
         text[i] != ']') {
    ++i;
  }
  return i;
}

}  // namespace

RootSpans scan_root(std::string_view text) {
  RootSpans spans;
  std::size_t i = skip_space(text, 0);
  spans.value_begin = i;
  if (i >= text.size() || text[i] != '{') {
    spans.value_end = skip_value(text, i);
    return spans;
  }
  i = skip_space(text, i + 1);
  while (i < text.size() && text[i] == '"') {
    MemberSpan member;
    member.key_begin = i;
    member.key_end = skip_string(text, i);
    i = skip_space(text, member.key_end);
    i = skip_space(text, i + 1);  // past ':'
    member.value_begin = i;
    member.value_end = skip_value(text, i);
    spans.members.push_back(member);
    i = skip_space(text, member.value_end);
    if (i < text.size() && text[i] == ',') i = skip_space(text, i + 1);
  }
  // `i` is at the closing brace.
  spans.value_end = std::min(i + 1, text.size());
  return spans;
}

std::string member_key(std::string_view text, const MemberSpan& member) {
  const std::string_view quoted = text.substr(member.key_begin, member.key_end - member.key_begin);
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  // Escapes: let the strict parser decode the key as the string it is.
  const Result<core::json::Document> key = core::json::parse(quoted);
  return key.has_value() ? std::string(key->root().as_string()) : std::string(inner);
}

std::string position_suffix(std::string_view text, std::size_t index) {
  index = std::min(index, text.size());
  const std::string_view before = text.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  const auto lines = static_cast<std::size_t>(
      std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
  return " at line " + std::to_string(lines + 1) + " column " + std::to_string(index - line_start);
}

}  // namespace auth::stored_json::detail
