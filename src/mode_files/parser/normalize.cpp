#include "mode_files/parser/normalize.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <vector>

#include "core/utf8.h"
#include "core/utf8_words.h"
#include "mode_files/parser/parse.h"

namespace mode_files::parser {
namespace {

constexpr std::size_t max_heading_bytes = 80;
constexpr int max_line_feeds = 2;

bool is_alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}
bool is_lowercase(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE) != 0;
}

bool is_heading(std::string_view t) {
  if (t.empty() || t.size() > max_heading_bytes || t.starts_with('#')) return false;
  const char last = t.back();
  if (last == ',' || last == '.' || last == ':' || last == ';') return false;
  std::size_t letters = 0;
  for (std::string_view rest = t; !rest.empty();) {
    const auto ch = core::utf8::next_char(rest);
    rest.remove_prefix(ch.bytes);
    if (!is_alphabetic(ch.code_point)) continue;
    if (is_lowercase(ch.code_point)) return false;
    ++letters;
  }
  return letters >= 3;
}

}  // namespace

Result<std::string> normalize_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int line_feeds = 0;
  bool after_break = true;
  for (std::string_view rest = text; !rest.empty();) {
    const auto ch = core::utf8::next_char(rest);
    const std::string_view bytes = rest.substr(0, ch.bytes);
    rest.remove_prefix(ch.bytes);
    const char32_t c = ch.code_point;
    if (c == U'\n') {
      if (++line_feeds <= max_line_feeds) out += '\n';
      after_break = true;
    } else if (core::utf8::is_control(c)) {
      line_feeds = 0;
    } else if (core::utf8::is_white_space(c)) {
      if (!after_break) out += ' ';
      after_break = true;
      line_feeds = 0;
    } else {
      if (c == 0xFFFD && bytes != "\xEF\xBF\xBD") {
        out += "\xEF\xBF\xBD";  // an ill-formed sequence is written as its replacement
      } else {
        out += bytes;
      }
      after_break = false;
      line_feeds = 0;
    }
  }
  const std::string_view trimmed = core::utf8::trim_white_space(out);
  if (trimmed.empty()) return error(std::string(no_text_error));
  return std::string(trimmed);
}

std::string pdf_heading_pass(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    const std::string_view t = core::utf8::trim_white_space(line);
    if (is_heading(t)) {
      out += "## ";
      const auto words = core::utf8::split_white_space(t);
      bool spaced = words.size() >= 2;
      for (const auto w : words) spaced = spaced && core::utf8::char_count(w) <= 2;
      if (spaced) {
        for (const auto w : words) out += w;
      } else {
        out += t;
      }
    } else {
      out += line;
    }
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

Status check_text_size(std::string_view text) {
  if (text.size() > max_text_bytes) {
    return error(fmt::format("parser: file exceeds {} char limit ({} chars produced)",
                             max_text_bytes, text.size()));
  }
  return {};
}

}  // namespace mode_files::parser
