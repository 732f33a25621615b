/*
 * Replaces the owner part of possessive words with a placeholder, then limits the length. The text
 * is made valid UTF-8 first, so that the later steps can walk it by whole characters.
 */
#include "speaker/audio_diag/redact.h"

#include <array>

#include "core/utf8.h"

namespace speaker::audio_diag {
namespace {

constexpr std::size_t max_chars = 80;

bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c >= 0x80 && c <= 0xbf)
    return c == 0xaa || c == 0xb2 || c == 0xb3 || c == 0xb5 || c == 0xb9 || c == 0xba ||
           (c >= 0xbc && c <= 0xbe);
  if (c == 0xd7 || c == 0xf7) return false;
  if (c >= 0x2000 && c <= 0x206f) return false;  // General Punctuation
  if (c >= 0x3000 && c <= 0x303f) return false;  // CJK Symbols and Punctuation
  if (c >= 0xfe30 && c <= 0xfe4f) return false;  // CJK Compatibility Forms
  if (c >= 0xff00 && c <= 0xff0f) return false;  // fullwidth punctuation
  return true;
}

constexpr std::array<std::string_view, 4> possessives = {"'s", "'S", "\xE2\x80\x99s",
                                                         "\xE2\x80\x99S"};

std::string redact_word(std::string_view word) {
  for (const std::string_view suffix : possessives) {
    // The word must be longer than the suffix, so a lone "'s" stays unchanged.
    if (word.size() <= suffix.size() || !word.ends_with(suffix)) continue;
    const std::string_view stem = word.substr(0, word.size() - suffix.size());
    std::string out;
    std::string_view rest = stem;
    // Keeps leading punctuation: "(John's" becomes "([name]'s".
    while (!rest.empty()) {
      const core::utf8::Char c = core::utf8::next_char(rest);
      if (is_letter_or_digit(c.code_point)) break;
      out.append(rest.substr(0, c.bytes));
      rest.remove_prefix(c.bytes);
    }
    out += "[name]";
    out += suffix;
    return out;
  }
  return std::string(word);
}

}  // namespace

std::string redact_device_name(std::string_view name) {
  const std::string valid = core::utf8::to_valid(name);
  std::string out;
  std::string_view rest = valid;
  for (;;) {
    const std::size_t blank = rest.find(' ');
    // With no blank left, substr takes the whole rest and the loop ends. Consecutive blanks give
    // empty words, so spacing survives.
    out += redact_word(rest.substr(0, blank));
    if (blank == std::string_view::npos) break;
    out += ' ';
    rest.remove_prefix(blank + 1);
  }
  std::size_t chars = 0;
  std::size_t at = 0;
  // Counts characters, not bytes, and runs after redaction; cutting first could remove a suffix
  // and leave the name readable. Exactly 80 characters stay as they are, while 81 become 80 plus
  // the ellipsis.
  while (at < out.size() && chars < max_chars) {
    at += core::utf8::next_char(std::string_view(out).substr(at)).bytes;
    ++chars;
  }
  if (at < out.size()) {
    out.resize(at);
    out += "\xE2\x80\xA6";
  }
  return out;
}

}  // namespace speaker::audio_diag
