/*
 * Turns floats and strings into text appended to a caller's string. Both number functions share
 * one template that takes the shortest digits from std::to_chars and places the decimal point
 * itself; they differ in value type and in the bounds for plain form. The quoting function passes
 * its input through utf8::append_lossy, then walks the result one code point at a time, copying or
 * escaping each.
 */
#include "core/detail/json_text.h"

#include "core/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace core::json::detail {
namespace {

// Lays out shortest digits the way peers print floats: plain decimal while the
// point falls within `max_int_digits` digits or a few places after it, otherwise
// d.ddde±x. `min_point` is the smallest (non-positive) decimal-point position kept
// in plain form, exclusive; 64- and 32-bit floats use different bounds.
template <class F>
void append_shortest(std::string& out, F value, int max_int_digits, int min_point) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  // With no precision given, to_chars yields the fewest digits that read back as the same F, so a
  // float must not be widened to double first. The longest double takes 24 characters, well inside
  // the buffer.
  const auto converted = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(converted.ptr - buf));

  std::size_t i = 0;
  if (sci[i] == '-') {
    out += '-';
    ++i;
  }
  std::string digits;
  for (; i < sci.size() && sci[i] != 'e'; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  int exponent = 0;
  // from_chars accepts a minus but not a plus sign, so the '+' of "1e+16" is stepped over.
  std::from_chars(sci.data() + i + 1 + (sci[i + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  // The sign is already written, so negative zero comes out as -0.0.
  if (digits == "0") {
    out += "0.0";
    return;
  }
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  // 1500 arrives as 1.5e+03: digits "15", point 4, so two zeros and ".0" follow, giving 1500.0.
  if (point >= length && point <= max_int_digits) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= max_int_digits) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > min_point && point <= 0) {
    // 0.00015 has digits "15" and point -3, so three zeros go in between.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
}

bool is_printable(std::uint32_t cp, bool first) {
  if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return false;
  // Format characters, line and paragraph separators and private use: shown as escapes.
  if (cp == 0xad || cp == 0x61c || cp == 0x180e || (cp >= 0x200b && cp <= 0x200f) ||
      (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x206f) || cp == 0xfeff ||
      (cp >= 0xfff9 && cp <= 0xfffb) || (cp >= 0xe000 && cp <= 0xf8ff) || cp >= 0xf0000) {
    return false;
  }
  // A combining mark at the start would attach to the opening quote.
  if (first && cp >= 0x300 && cp <= 0x36f) return false;
  return true;
}

void append_hex_escape(std::string& out, std::uint32_t cp) {
  char buf[16];
  const auto converted = std::to_chars(buf, buf + sizeof buf, cp, 16);
  out += "\\u{";
  out.append(buf, converted.ptr);
  out += '}';
}

}  // namespace

// 1e15 (point 16) stays plain and 1e16 takes an exponent; 1e-5 (point -4) stays plain and 1e-6
// does not.
void append_f64(std::string& out, double value) { append_shortest(out, value, 16, -5); }

void append_f32(std::string& out, float value) { append_shortest(out, value, 13, -6); }


void append_quoted(std::string& out, std::string_view text) {
  std::string valid;
  utf8::append_lossy(valid, text);
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(valid.data());
  const auto* end = p + valid.size();
  bool first = true;
  while (p != end) {
    std::uint32_t cp = *p;
    std::size_t length = 1;
    if (cp >= 0x80) {
      std::size_t skip = 0;
      length = utf8::sequence_length(p, end, &skip);
      const std::uint32_t payload_mask = length == 2 ? 0x1f : length == 3 ? 0x0f : 0x07;
      // The lead byte keeps 5, 4 or 3 payload bits and each following byte adds 6: C3 A9 gives (3
      // << 6) | 0x29 = 0xE9. This relies on `valid` being well-formed UTF-8, as the bytes are not
      // checked here.
      cp = *p & payload_mask;
      for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (p[i] & 0x3fu);
    }
    switch (cp) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (is_printable(cp, first)) {
          out.append(reinterpret_cast<const char*>(p), length);
        } else {
          append_hex_escape(out, cp);
        }
    }
    p += length;
    first = false;
  }
  out += '"';
}

}  // namespace core::json::detail
