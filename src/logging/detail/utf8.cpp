#include "logging/detail/utf8.h"

#include <cstddef>
#include <cstdint>

namespace logging::detail {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence that starts at `i`, or the length of its
// maximal ill-formed subpart (at least 1) negated.
std::ptrdiff_t sequence_at(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;  // a continuation byte, an overlong lead (C0, C1) or F5..FF
  }
  if (i + 1 >= bytes.size()) return -1;
  const auto second = static_cast<unsigned char>(bytes[i + 1]);
  if (second < low || second > high) return -1;
  std::size_t taken = 2;
  while (taken <= need) {
    if (i + taken >= bytes.size() || !is_continuation(static_cast<unsigned char>(bytes[i + taken])))
      return -static_cast<std::ptrdiff_t>(taken);
    ++taken;
  }
  return static_cast<std::ptrdiff_t>(taken);
}

// Decodes the valid UTF-8 sequence of `length` bytes at the start of `text`.
char32_t decode(std::string_view text, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (length == 1) return lead;
  const unsigned lead_bits = length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u;
  char32_t code = lead & lead_bits;
  for (std::size_t k = 1; k < length; ++k)
    code = (code << 6) | (static_cast<unsigned char>(text[k]) & 0x3Fu);
  return code;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t length_of_lead(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::ptrdiff_t n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append(replacement);
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  // From the front: decode forward.
  while (!text.empty()) {
    const std::size_t n = length_of_lead(static_cast<unsigned char>(text[0]));
    if (n > text.size() || !is_white_space(decode(text, n))) break;
    text.remove_prefix(n);
  }
  // From the back: find the lead byte of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const std::size_t n = text.size() - start;
    if (n != length_of_lead(static_cast<unsigned char>(text[start])) ||
        !is_white_space(decode(text.substr(start), n)))
      break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace logging::detail
