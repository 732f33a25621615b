/*
 * Cleans converted text in separate passes that share no state. Normalisation is one scan over the
 * bytes, with a short path for ASCII and decoding for the rest. The heading pass then works line
 * by line, judging the trimmed line but copying the untrimmed one when it is no heading. The size
 * check only measures, so it has to see the text after the passes that change it.
 */
#include "mode_files/parser/normalize.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <vector>

#include "core/utf8.h"
#include "mode_files/parser/parse.h"

namespace mode_files::parser {
namespace {

constexpr std::size_t max_heading_bytes = 80;
constexpr int max_line_feeds = 2;

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}
bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE) != 0;
}

// Expects a trimmed, well-formed line. The limit counts bytes: 26 three-byte characters (78 bytes)
// fit, 27 (81) do not. Letters of scripts without case count as letters and are not lower-case, so
// they can form a heading.
bool is_heading(std::string_view t) {
  if (t.empty() || t.size() > max_heading_bytes || t.starts_with('#')) return false;
  const char last = t.back();
  if (last == ',' || last == '.' || last == ':' || last == ';') return false;
  std::size_t letters = 0;
  for (std::size_t i = 0; i < t.size();) {
    char32_t c = static_cast<unsigned char>(t[i]);
    if (c < 0x80) {
      ++i;
    } else {
      const auto ch = core::utf8::next_char(t.substr(i));
      c = ch.code_point;
      i += ch.bytes;
    }
    // Digits, spaces and punctuation neither help nor harm: "FAQ 2" has three letters and passes,
    // "2024 Q1" has one and fails.
    if (!is_alphabetic(c)) continue;
    if (is_lowercase(c)) return false;
    ++letters;
  }
  return letters >= 3;
}

}  // namespace

Result<std::string> normalize_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int line_feeds = 0;
  // True while a space would be superfluous: at the start, after a line feed or after a space
  // already written.
  bool after_break = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {  // ASCII: the common case, without decoding
      ++i;
      if (byte == '\n') {
        if (++line_feeds <= max_line_feeds) out += '\n';
        after_break = true;
      } else if (byte < 0x20 || byte == 0x7F) {
        // A dropped control character leaves after_break alone, so "a", space, tab, space, "b"
        // still gives one space between the letters.
        line_feeds = 0;
      } else if (byte == ' ') {
        if (!after_break) out += ' ';
        after_break = true;
        line_feeds = 0;
      } else {
        // A run of printable ASCII other than the space is copied whole.
        std::size_t end = i;
        while (end < text.size()) {
          const auto b = static_cast<unsigned char>(text[end]);
          if (b <= 0x20 || b >= 0x7F) break;
          ++end;
        }
        // i already stands one past the run's first byte, hence the step back: for "abc d", i is 1
        // and end is 3, and three bytes from offset 0 are copied.
        out.append(text.data() + i - 1, end - i + 1);
        i = end;
        after_break = false;
        line_feeds = 0;
      }
      continue;
    }
    const auto ch = core::utf8::next_char(text.substr(i));
    const std::string_view bytes = text.substr(i, ch.bytes);
    i += ch.bytes;
    const char32_t c = ch.code_point;
    if (core::utf8::is_control(c)) {
      line_feeds = 0;
    } else if (core::utf8::is_white_space(c)) {
      if (!after_break) out += ' ';
      after_break = true;
      line_feeds = 0;
    } else {
      // U+FFFD can also be a genuine character of the text; comparing the source bytes tells the
      // two cases apart.
      if (c == 0xFFFD && bytes != "\xEF\xBF\xBD") {
        out += "\xEF\xBF\xBD";  // an ill-formed sequence is written as its replacement
      } else {
        out += bytes;
      }
      after_break = false;
      line_feeds = 0;
    }
  }
  // Line feeds at the start are written by the scan and go only here, as does a space or line feed
  // left at the end.
  const std::string_view trimmed = core::utf8::trim_white_space(out);
  if (trimmed.empty()) return error(std::string(no_text_error));
  return std::string(trimmed);
}

std::string pdf_heading_pass(std::string_view text) {
  std::string out;
  // The extra sixteenth leaves room for the "## " prefixes; more headings than that only make the
  // string grow.
  out.reserve(text.size() + text.size() / 16);
  std::size_t start = 0;
  for (;;) {
    // find gives npos on the last line, and min turns that into the end of the text. No line feed
    // is added after it, so the text keeps its own ending.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    const std::string_view t = core::utf8::trim_white_space(line);
    if (is_heading(t)) {
      out += "## ";
      // A letter-spaced title: at least two words, none longer than two
      // characters; it is written with the white space left out.
      std::size_t words = 0;
      std::size_t word_chars = 0;
      bool spaced = true;
      // The third character of a word settles the question and ends the scan. "C O N T E N T S"
      // counts eight words of one character and becomes "## CONTENTS"; "ANNUAL REPORT" stops at
      // its third letter and is copied as it stands.
      for (std::string_view rest = t; !rest.empty() && spaced;) {
        const auto ch = core::utf8::next_char(rest);
        rest.remove_prefix(ch.bytes);
        if (core::utf8::is_white_space(ch.code_point)) {
          word_chars = 0;
        } else if (++word_chars == 1) {
          ++words;
        } else if (word_chars > 2) {
          spaced = false;
        }
      }
      if (spaced && words >= 2) {
        for (std::string_view rest = t; !rest.empty();) {
          const auto ch = core::utf8::next_char(rest);
          if (!core::utf8::is_white_space(ch.code_point)) out += rest.substr(0, ch.bytes);
          rest.remove_prefix(ch.bytes);
        }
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
  // Counts UTF-8 bytes, and a text of exactly the limit passes.
  if (text.size() > max_text_bytes) {
    return error(fmt::format("parser: file exceeds {} char limit ({} chars produced)",
                             max_text_bytes, text.size()));
  }
  return {};
}

}  // namespace mode_files::parser
