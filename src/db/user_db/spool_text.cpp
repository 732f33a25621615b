/*
 * Text is walked one decoded character at a time and never copied: trim_start and first_chars
 * return views into the caller's buffer, so their results are usable only while that buffer lives.
 */
#include "db/user_db/spool_text.h"

#include <cstdint>

#include "core/utf8.h"

namespace db::user_db::spool {
std::string_view trim_start(std::string_view text) {
  while (!text.empty()) {
    const core::utf8::Char c = core::utf8::next_char(text);
    if (!core::utf8::is_white_space(c.code_point)) break;
    text.remove_prefix(c.bytes);
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t taken = 0;
  for (std::size_t n = 0; n < count && taken < text.size(); ++n)
    taken += core::utf8::next_char(text.substr(taken)).bytes;
  return text.substr(0, taken);
}

}  // namespace db::user_db::spool
