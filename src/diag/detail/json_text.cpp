#include "diag/detail/json_text.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>

namespace diag::detail {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `i` (lead byte 0x80 or above), or
// the length of its maximal ill-formed subpart (at least 1) negated.
std::ptrdiff_t multibyte_sequence_at(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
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
    return -1;  // a stray continuation byte, C0, C1 or F5..FF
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

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const std::ptrdiff_t n = multibyte_sequence_at(text, i);
      if (n > 0) {
        out.append(text.substr(i, static_cast<std::size_t>(n)));
        i += static_cast<std::size_t>(n);
      } else {
        out.append(replacement);
        i += static_cast<std::size_t>(-n);
      }
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20)
          out += fmt::format("\\u{:04x}", byte);
        else
          out.push_back(static_cast<char>(byte));
    }
    ++i;
  }
  out.push_back('"');
}

std::string fixed_seconds(std::chrono::nanoseconds duration) {
  if (duration.count() < 0) return "0.000000";
  const std::int64_t micros = (duration.count() + 500) / 1000;
  return fmt::format("{}.{:06}", micros / 1'000'000, micros % 1'000'000);
}

}  // namespace diag::detail
