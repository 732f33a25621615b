/*
 * Picks the literal search terms out of a question in two passes and builds the spellings under
 * which one term may have been stored. The first pass joins a word with the short number after it.
 * The second takes single tokens, and skips numbers the first pass used. Results keep their order
 * and are cut at max_terms, so joined pairs outlast single tokens.
 */
#include "rag/grep_terms.h"

#include <algorithm>
#include <array>

#include "core/text_case.h"
#include "core/utf8.h"
#include "core/utf8_words.h"

namespace rag::grep_terms {
namespace {

// Entries are lower case and compared whole, so a capitalised word matches only after
// lower-casing.
constexpr std::array<std::string_view, 15> stop_words = {
    "the",   "find",  "from",   "look",    "that",    "this",    "what",    "about",
    "exact", "where", "search", "context", "meeting", "mention", "mentions"};

// Looked for as substrings of the lower-cased question, so "searching" counts through "search".
constexpr std::array<std::string_view, 6> literal_markers = {"find",    "search", "look for",
                                                             "mention", "exact",  "literal"};

// Marks survive edge trimming and also make a token a term on their own: "#release" keeps its "#"
// and needs no literal intent.
bool is_mark(char32_t c) { return c == '#' || c == '-' || c == '.' || c == '/' || c == '_'; }

bool is_token_char(char32_t c) { return core::text::is_alphanumeric(c) || is_mark(c); }

std::string from_chars(const std::vector<char32_t>& chars, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) core::utf8::append_code_point(out, chars[i]);
  return out;
}

// The word without the characters at either end that are no token characters.
std::string edge_trim(std::string_view word) {
  // Works on code points, so trimming cannot cut a multi-byte character. "(v2.1)," becomes "v2.1".
  const std::vector<char32_t> chars = core::utf8::code_points(word);
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && !is_token_char(chars[begin])) ++begin;
  while (end > begin && !is_token_char(chars[end - 1])) --end;
  return from_chars(chars, begin, end);
}

void push_unique(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// True for empty text; the callers here also check a minimum length.
bool all_of_chars(std::string_view text, bool (*pred)(char32_t)) {
  for (const char32_t c : core::utf8::code_points(text)) {
    if (!pred(c)) return false;
  }
  return true;
}

bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_grep_stopword(std::string_view word) {
  return std::find(stop_words.begin(), stop_words.end(), word) != stop_words.end();
}

std::vector<std::string> extract_grep_terms(std::string_view question) {
  const std::string lower = core::text::to_lower(question);
  // Quotes, backticks or a marker word let plain words become terms in the second pass.
  bool literal_intent =
      lower.find('"') != std::string::npos || lower.find('`') != std::string::npos;
  for (const std::string_view marker : literal_markers) {
    if (lower.find(marker) != std::string::npos) literal_intent = true;
  }

  const std::vector<std::string_view> words = core::utf8::split_white_space(question);
  std::vector<std::string> terms;
  std::vector<std::string> used_numbers;

  // Written as i + 1 < size because size - 1 would wrap around for an empty question.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string a = edge_trim(words[i]);
    const std::string b = edge_trim(words[i + 1]);
    const std::size_t a_chars = core::utf8::char_count(a);
    const std::string a_lower = core::text::to_lower(a);
    const bool a_ok =
        a_chars >= 3 && all_of_chars(a, &core::text::is_alphabetic) && !is_grep_stopword(a_lower);
    const std::size_t b_chars = core::utf8::char_count(b);
    // One to four ASCII digits: "room 404" gives "room-404", while "room 40417" makes no pair and
    // leaves "40417" to the second pass.
    const bool b_ok = b_chars >= 1 && b_chars <= 4 && all_of_chars(b, &ascii_digit);
    if (a_ok && b_ok) {
      push_unique(terms, a_lower + "-" + b);
      // Remembered so that "404" does not also become a term, which would match far more entries
      // than "room-404".
      push_unique(used_numbers, b);
    }
  }

  for (const std::string_view word : words) {
    const std::string t = edge_trim(word);
    if (core::utf8::char_count(t) < 3) continue;
    if (std::find(used_numbers.begin(), used_numbers.end(), t) != used_numbers.end()) continue;
    const std::vector<char32_t> chars = core::utf8::code_points(t);
    const bool has_mark = std::any_of(chars.begin(), chars.end(), is_mark);
    const bool has_digit = std::any_of(chars.begin(), chars.end(), ascii_digit);
    std::string t_lower = core::text::to_lower(t);
    if (has_mark || has_digit) {
      // Plain words need four characters, one more than tokens with a mark or digit.
      push_unique(terms, std::move(t_lower));
    } else if (literal_intent && chars.size() >= 4 && !is_grep_stopword(t_lower)) {
      push_unique(terms, std::move(t_lower));
    }
  }

  if (terms.size() > max_terms) terms.resize(max_terms);
  return terms;
}

// "sprint-12" splits into "sprint" and "12" and yields "sprint-12", "sprint_12", "sprint 12" and
// "sprint12". Splitting by byte is fine for UTF-8, since the separators are ASCII and never occur
// inside a longer character.
std::vector<std::string> term_variants(std::string_view term) {
  std::vector<std::string> pieces;
  std::string current;
  for (const char c : term) {
    if (c == ' ' || c == '-' || c == '.' || c == '/' || c == '_') {
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));

  std::vector<std::string> group{std::string(term)};
  // With one piece there is nothing to join, and above four the term stands alone.
  if (pieces.size() < 2 || pieces.size() > 4) return group;
  for (const std::string_view sep : {"-", "_", " ", ""}) {
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) joined += sep;
      joined += pieces[i];
    }
    push_unique(group, std::move(joined));
  }
  return group;
}

}  // namespace rag::grep_terms
