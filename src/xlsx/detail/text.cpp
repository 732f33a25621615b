/*
 * Parses indexes strictly and shortens UTF-8 text without splitting a character.
 */
#include "xlsx/detail/text.h"

#include <charconv>

namespace xlsx::detail {

std::optional<std::uint32_t> parse_index(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Steps back over continuation bytes (10xxxxxx) until the first byte left out is one that starts a
// character.
std::string_view prefix_at_char(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

}  // namespace xlsx::detail
