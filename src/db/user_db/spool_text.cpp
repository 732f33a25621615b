#include "db/user_db/spool_text.h"

#include <cstdint>

#include "core/utf8.h"

namespace db::user_db::spool {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// One character at the start of a non-empty `text`: its length in bytes and, when
// it is well formed, its code point.
struct Char {
  std::size_t bytes;
  char32_t code_point;  // U+FFFD for an ill-formed subpart
};

Char next_char(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  if (p[0] < 0x80) return {1, p[0]};
  const unsigned char* end = p + text.size();
  std::size_t skip = 0;
  const std::size_t length = core::utf8::sequence_length(p, end, &skip);
  if (length == 0) return {skip == 0 ? 1 : skip, 0xFFFD};
  std::uint32_t c = p[0] & (0xFFu >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3Fu);
  return {length, static_cast<char32_t>(c)};
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  while (!text.empty()) {
    const Char c = next_char(text);
    if (!is_white_space(c.code_point)) break;
    text.remove_prefix(c.bytes);
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t taken = 0;
  for (std::size_t n = 0; n < count && taken < text.size(); ++n)
    taken += next_char(text.substr(taken)).bytes;
  return text.substr(0, taken);
}

}  // namespace db::user_db::spool
