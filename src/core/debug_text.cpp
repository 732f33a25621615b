/*
 * Builds the quoted form in one pass: the text is first made valid UTF-8, then each character is
 * escaped or copied.
 */
#include "core/debug_text.h"

#include <fmt/format.h>

#include "core/utf8.h"

namespace core::debug_text {

std::string quoted(std::string_view text) {
  // Lengths taken from next_char() index this repaired copy, not `text`, whose ill-formed
  // sequences may differ in size.
  const std::string valid = utf8::to_valid(text);
  std::string out;
  out.reserve(valid.size() + 2);
  out.push_back('"');
  std::string_view rest = valid;
  while (!rest.empty()) {
    const utf8::Char c = utf8::next_char(rest);
    const char32_t cp = c.code_point;
    if (cp == U'"') {
      out += "\\\"";
    } else if (cp == U'\\') {
      out += "\\\\";
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (cp == 0) {
      out += "\\0";
    } else if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    } else {
      out.append(rest.substr(0, c.bytes));
    }
    rest.remove_prefix(c.bytes);
  }
  out.push_back('"');
  return out;
}

}  // namespace core::debug_text
