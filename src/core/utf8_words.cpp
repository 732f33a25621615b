#include "core/utf8_words.h"

#include <cstddef>

#include "core/utf8.h"

namespace core::utf8 {

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t at = 0;
  bool in_word = false;
  while (at < text.size()) {
    const Char c = next_char(text.substr(at));
    const bool space = is_white_space(c.code_point);
    if (space && in_word) {
      words.push_back(text.substr(start, at - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = at;
      in_word = true;
    }
    at += c.bytes;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Char c = next_char(text);
    out.push_back(c.code_point);
    text.remove_prefix(c.bytes);
  }
  return out;
}

}  // namespace core::utf8
