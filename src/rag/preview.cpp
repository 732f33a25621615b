/*
 * Shortens texts by characters or by bytes, cutting only at character boundaries, and renders
 * optional texts for logs.
 */
#include "rag/preview.h"

#include <fmt/format.h>

#include "core/debug_text.h"
#include "core/utf8.h"

namespace rag {

std::string preview_str(std::string_view text, std::size_t max_chars) {
  const std::string_view head = core::utf8::first_chars(text, max_chars);
  if (head.size() < text.size()) return std::string(head) + "...";
  return std::string(text);
}

// The result is a view into `text` and lives only as long as that buffer.
std::string_view prefix_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const core::utf8::Char c = core::utf8::next_char(rest);
    // "aéé" (1 + 2 + 2 bytes) with max_bytes 4 stops here and gives 3.
    if (end + c.bytes > max_bytes) break;
    end += c.bytes;
    rest.remove_prefix(c.bytes);
  }
  return text.substr(0, end);
}

std::string debug_optional(const std::optional<std::string>& value) {
  if (!value.has_value()) return "None";
  return fmt::format("Some({})", core::debug_text::quoted(*value));
}

}  // namespace rag
