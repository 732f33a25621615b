#include "window/detail/text.h"

#include <cstddef>

namespace window::detail::text {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t length_of_lead(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The code point of the `length`-byte sequence at the start of `text`.
char32_t decode(std::string_view text, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (length == 1) return lead;
  const unsigned lead_bits = length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u;
  char32_t code = lead & lead_bits;
  for (std::size_t k = 1; k < length; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[k]) & 0x3Fu);
  }
  return code;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = length_of_lead(static_cast<unsigned char>(text.front()));
    if (n > text.size() || !is_white_space(decode(text, n))) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const std::size_t n = text.size() - start;
    if (n != length_of_lead(static_cast<unsigned char>(text[start])) ||
        !is_white_space(decode(text.substr(start), n))) {
      break;
    }
    text.remove_suffix(n);
  }
  return text;
}

// The reason is strerror()'s text, which holds no ": ", so the last one ends the
// path that comes before it.
std::string_view system_reason(std::string_view failure) {
  const std::size_t cut = failure.rfind(": ");
  return cut == std::string_view::npos ? failure : failure.substr(cut + 2);
}

}  // namespace window::detail::text
