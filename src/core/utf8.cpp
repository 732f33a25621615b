/*
 * Validates, repairs, walks and trims UTF-8 text held as plain bytes. sequence_length is the one
 * judge of what is well formed; append_lossy, first_invalid and next_char all rest on it, and the
 * counting, cutting and control-character scans step through text with next_char. An ill-formed
 * stretch counts as one U+FFFD and always moves the walk forward by at least one byte. Functions
 * that return a string_view return a part of the caller's text, which must outlive it.
 */
#include "core/utf8.h"

namespace core::utf8 {

// Returns the length of the multi-byte sequence at p, or 0 with *skip set to the number of bytes
// to pass over. p must be before end, and callers handle ASCII themselves, since a lead below 0x80
// lands in the failing branch. For E2 82 41 the third byte fails, so skip is 2 and the 41 is kept
// as the next character.
std::size_t sequence_length(const unsigned char* p, const unsigned char* end, std::size_t* skip) {
  const unsigned char lead = p[0];
  std::size_t continuation = 0;
  unsigned char low = 0x80;  // allowed range of the first continuation byte
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    continuation = 1;
  } else if (lead == 0xe0) {
    continuation = 2;
    low = 0xa0;  // no overlong forms
  } else if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef) {
    continuation = 2;
  } else if (lead == 0xed) {
    continuation = 2;
    high = 0x9f;  // no surrogates
  } else if (lead == 0xf0) {
    continuation = 3;
    // A smaller second byte would be an overlong form of a code point below U+10000.
    low = 0x90;
  } else if (lead >= 0xf1 && lead <= 0xf3) {
    continuation = 3;
  } else if (lead == 0xf4) {
    continuation = 3;
    high = 0x8f;  // nothing above U+10FFFF
  } else {
    *skip = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= continuation; ++i) {
    if (p + i >= end) {
      *skip = i;
      return 0;
    }
    const unsigned char b = p[i];
    const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xbf);
    if (!ok) {
      *skip = i;
      return 0;
    }
  }
  return continuation + 1;
}

void append_lossy(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  // The bytes from run to p are checked but not yet copied; they are appended in one piece when a
  // bad sequence or the end is reached.
  const auto* run = p;
  while (p != end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t skip = 0;
    const std::size_t length = sequence_length(p, end, &skip);
    if (length != 0) {
      p += length;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out += "\xEF\xBF\xBD";
    p += skip;
    run = p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
}

std::string to_valid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy(out, bytes);
  return out;
}

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the valid UTF-8 sequence of `length` bytes at the start of `text`.
char32_t decode(std::string_view text, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (length == 1) return lead;
  // The lead byte keeps 5, 4 or 3 payload bits, and each later byte adds 6. E2 82 AC gives 2, then
  // 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
  const unsigned lead_bits = length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u;
  char32_t code = lead & lead_bits;
  for (std::size_t k = 1; k < length; ++k)
    code = (code << 6) | (static_cast<unsigned char>(text[k]) & 0x3Fu);
  return code;
}

// Judges by the lead byte alone and does not look at the bytes after it. A continuation byte also
// gives 2, so the answer means something only for a real lead.
std::size_t length_of_lead(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::optional<std::size_t> first_invalid(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = begin + text.size();
  for (const unsigned char* p = begin; p < end;) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t skip = 0;
    const std::size_t length = sequence_length(p, end, &skip);
    if (length == 0) return static_cast<std::size_t>(p - begin);
    p += length;
  }
  return std::nullopt;
}

bool is_valid(std::string_view text) { return !first_invalid(text).has_value(); }

// The text must not be empty, because the first byte is read without a check. The caller advances
// by the returned byte count.
Char next_char(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  if (p[0] < 0x80) return {1, p[0]};
  std::size_t skip = 0;
  const std::size_t length = sequence_length(p, p + text.size(), &skip);
  if (length == 0) return {skip == 0 ? 1 : skip, U'\xFFFD'};
  return {length, decode(text, length)};
}

void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += next_char(text.substr(at)).bytes;
  return count;
}

// Cuts only between characters; a count beyond the end returns the whole text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t taken = 0;
  for (std::size_t n = 0; n < count && taken < text.size(); ++n)
    taken += next_char(text.substr(taken)).bytes;
  return text.substr(0, taken);
}

void drop_last_char(std::string& text) {
  if (text.empty()) return;
  const auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  // Steps back over at most three continuation bytes, the most a four-byte character has. For "a"
  // followed by E2 82 AC, start goes from 3 to 1 and the text shrinks to "a".
  const std::size_t last = text.size() - 1;
  std::size_t start = last;
  while (start > 0 && last - start < 3 && continuation(start)) --start;
  // No lead byte within reach: the last byte is a stray and goes alone.
  text.resize(continuation(start) ? last : start);
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control(std::string_view text) {
  while (!text.empty()) {
    const Char c = next_char(text);
    if (is_control(c.code_point)) return true;
    text.remove_prefix(c.bytes);
  }
  return false;
}

// Bytes of multi-byte characters are 0x80 or above, so they never match. U+0085 (C2 85) therefore
// passes here, while has_control reports it.
bool has_ascii_control(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // From the front: decode forward.
  while (!text.empty()) {
    const std::size_t n = length_of_lead(static_cast<unsigned char>(text[0]));
    // The size test comes first because decode reads n bytes without checking the end.
    if (n > text.size() || !is_white_space(decode(text, n))) break;
    text.remove_prefix(n);
  }
  // From the back: find the lead byte of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const std::size_t n = text.size() - start;
    // The bytes found must be exactly as many as the lead announces. A trailing E3 80 80 has n =
    // 3, matches its lead and decodes to U+3000, so it is removed.
    if (n != length_of_lead(static_cast<unsigned char>(text[start])) ||
        !is_white_space(decode(text.substr(start), n)))
      break;
    text.remove_suffix(n);
  }
  return text;
}

std::string_view trim_start_white_space(std::string_view text) {
  while (!text.empty()) {
    const Char c = next_char(text);
    // An ill-formed sequence reads as U+FFFD, which is not white space, so trimming stops there.
    if (!is_white_space(c.code_point)) break;
    text.remove_prefix(c.bytes);
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_start_white_space(text).empty(); }

std::string_view trim_ascii_white_space(std::string_view text) {
  constexpr std::string_view ascii_white_space = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(ascii_white_space);
  if (first == std::string_view::npos) return {};
  // Needs no npos check: first has already found a byte to keep.
  const std::size_t last = text.find_last_not_of(ascii_white_space);
  return text.substr(first, last - first + 1);
}

// Returns how many bytes the white space character at the start takes, or 0 if there is none. It
// matches the encoded bytes of the same set as is_white_space without decoding, so the two must be
// changed together.
std::size_t white_space_at(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (text.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;  // U+0085, U+00A0
  }
  if (text.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    const auto b2 = static_cast<unsigned char>(text[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 &&
        ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
      return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

}  // namespace core::utf8
