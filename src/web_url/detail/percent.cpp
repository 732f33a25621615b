/*
 * Encodes and decodes %XX escapes for the URL reader. append_encoded asks must_encode about each
 * byte, which applies the range common to all sets before the set's own characters. No set holds
 * "%", so encoding a result again with the same set changes nothing.
 */
#include "web_url/detail/percent.h"

namespace web_url::detail {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

bool in_fragment_set(unsigned char b) {
  return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}

bool in_query_set(unsigned char b) {
  return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

// Builds on the query set, so "#" is covered here and, through this set, for user names and
// passwords.
bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '`' || b == '{' || b == '}';
}

bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= '^') || b == '|';
}

}  // namespace

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool must_encode(unsigned char byte, EncodeSet set) {
  if (byte < 0x20 || byte > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return in_fragment_set(byte);
    case EncodeSet::query:
      return in_query_set(byte);
    case EncodeSet::special_query:
      return in_query_set(byte) || byte == '\'';
    case EncodeSet::path:
      return in_path_set(byte);
    case EncodeSet::userinfo:
      return in_userinfo_set(byte);
  }
  // Reached only for a value outside the enumeration, which then encodes everything.
  return true;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (const char c : text) {
    // Where char is signed, a byte above 0x7F would be negative and index outside hex_digits.
    const auto byte = static_cast<unsigned char>(c);
    if (must_encode(byte, set)) {
      out += '%';
      out += hex_digits[byte >> 4];
      out += hex_digits[byte & 0x0F];
    } else {
      out += c;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a final "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        // Skipping both digits makes this a single pass: "%2541" becomes "%41", not "A".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace web_url::detail
