/*
 * Turns chat text into one-line titles. user_text() finds candidate texts in a message's content,
 * usable() turns down blank ones and those opening with "<", and title() shapes the first that
 * passes.
 */
#include "lumivar/sessions/titles.h"

#include <vector>

#include "core/utf8.h"
#include "lumivar/sessions/records.h"

namespace lumivar::sessions {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026

std::optional<std::string> usable(std::string_view candidate) {
  const std::string_view trimmed = core::utf8::trim_white_space(candidate);
  if (trimmed.empty() || trimmed.front() == '<') return std::nullopt;
  return title(trimmed);
}

}  // namespace

std::string title(std::string_view text) {
  const std::string valid = core::utf8::to_valid(text);
  std::string joined;
  std::string_view rest = valid;
  bool pending_space = false;
  while (!rest.empty()) {
    const std::size_t space = core::utf8::white_space_at(rest);
    if (space > 0) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing runs leave nothing: " a \n b " gives "a b".
      pending_space = !joined.empty();
      rest.remove_prefix(space);
      continue;
    }
    if (pending_space) joined.push_back(' ');
    pending_space = false;
    const core::utf8::Char c = core::utf8::next_char(rest);
    joined.append(rest.substr(0, c.bytes));
    rest.remove_prefix(c.bytes);
  }
  if (core::utf8::char_count(joined) <= title_chars) return joined;
  // Trimmed again because the cut can fall just after a space; the result may then be shorter than
  // title_chars.
  std::string cut(core::utf8::trim_white_space(core::utf8::first_chars(joined, title_chars - 1)));
  cut.append(ellipsis);
  return cut;
}

std::optional<std::string> user_text(core::json::Value content) {
  if (content.kind() == core::json::Kind::string) return usable(content.as_string());
  if (content.kind() != core::json::Kind::array) return std::nullopt;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const std::optional<std::string_view> text = string_of(content.at(i), "text");
    // An element without a text is passed over, so a later one can still give the title.
    if (!text) continue;
    if (std::optional<std::string> found = usable(*text)) return found;
  }
  return std::nullopt;
}

}  // namespace lumivar::sessions
