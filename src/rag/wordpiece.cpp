/*
 * Turns text into the id sequence a BERT-style model takes, in two stages: basic_code_points
 * cleans, folds and splits the text into words and punctuation, then encode spells each of these
 * tokens with vocabulary pieces. Folding goes through UTF-16 because the ICU string functions work
 * on it, while the splitting works on code points so that one element is one character. The
 * Vocabulary must be parsed first; parse refuses a file without the three special tokens, so
 * encode can use their ids unchecked.
 */
#include "rag/wordpiece.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "core/utf8.h"
#include "core/utf8_words.h"
#include "core/whole_file.h"

namespace rag::wordpiece {
namespace {

// Kana and Hangul lie outside these ranges, so they stay joined in words like alphabetic text.
bool is_cjk_ideograph(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2B73F) ||
         (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

std::int8_t category(char32_t c) { return u_charType(static_cast<UChar32>(c)); }

// Tab, line feed, carriage return, the blank and the space separators (Zs).
bool is_blank_like(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || category(c) == U_SPACE_SEPARATOR;
}

// Every C category (control, format, private use, surrogate, unassigned) but
// tab, line feed and carriage return.
bool is_dropped_control(char32_t c) {
  // These three are control characters to ICU as well, so they must leave before the switch;
  // otherwise "a\nb" would lose its break and become "ab".
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  switch (category(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

bool is_punctuation(char32_t c) {
  // The ASCII ranges also take in characters that Unicode counts as symbols, such as "$", "+", "="
  // and "~", which the categories below would miss.
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
      (c >= 123 && c <= 126)) {
    return true;
  }
  switch (category(c)) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

// Where a word of the cleaned text ends: the blank, and the line and paragraph
// separators, which survive the cleaning and still split words.
bool splits_words(char32_t c) { return c == U' ' || c == 0x2028 || c == 0x2029; }

std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  for (const char32_t c : text) {
    // Characters above U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Runs an ICU string function into a buffer that grows once when too small.
template <class F>
std::u16string with_icu(const std::u16string& in, F fn) {
  std::u16string out(in.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = fn(out.data(), static_cast<int32_t>(out.size()), in, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the full length needed, so the second attempt fits; the extra unit
      // leaves room for its terminator.
      out.assign(static_cast<std::size_t>(n) + 1, u'\0');
      continue;
    }
    // A failing ICU call gives the input back unchanged, so a word is then left unfolded rather
    // than lost.
    if (U_FAILURE(status)) return in;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return in;
}

// One word lower-cased, decomposed, without its non-spacing marks.
std::u32string fold(std::u32string_view word) {
  // The word is lower-cased as a whole because the mapping can depend on position: a capital sigma
  // at the end of a word becomes the final form.
  const std::u16string lower =
      with_icu(to_utf16(word),
               [](char16_t* dst, int32_t cap, const std::u16string& src, UErrorCode& status) {
                 return u_strToLower(reinterpret_cast<UChar*>(dst), cap,
                                     reinterpret_cast<const UChar*>(src.data()),
                                     static_cast<int32_t>(src.size()), "", &status);
               });
  UErrorCode nfd_status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&nfd_status);
  const std::u16string decomposed =
      U_FAILURE(nfd_status)
          ? lower
          : with_icu(lower, [nfd](char16_t* dst, int32_t cap, const std::u16string& src,
                                  UErrorCode& status) {
              return unorm2_normalize(nfd, reinterpret_cast<const UChar*>(src.data()),
                                      static_cast<int32_t>(src.size()),
                                      reinterpret_cast<UChar*>(dst), cap, &status);
            });
  std::u32string out;
  for (std::size_t i = 0; i < decomposed.size(); ++i) {
    char32_t c = decomposed[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < decomposed.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(decomposed[i + 1]) - 0xDC00);
      ++i;
    }
    // Decomposition must come first: "é" is one letter until NFD makes it "e" and U+0301, and only
    // then can the mark be dropped. A word made of such marks alone folds to nothing and yields no
    // token.
    if (category(c) != U_NON_SPACING_MARK) out.push_back(c);
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) core::utf8::append_code_point(out, c);
  return out;
}

// The basic tokens as code points.
std::vector<std::u32string> basic_code_points(std::string_view text) {
  std::u32string cleaned;
  for (const char32_t c : core::utf8::code_points(core::utf8::to_valid(text))) {
    // U+FFFD is a symbol by category, so it needs its own test. Dropped characters leave no blank
    // behind, so their neighbours join into one word.
    if (c == 0 || c == 0xFFFD || is_dropped_control(c)) continue;
    if (is_blank_like(c)) {
      cleaned.push_back(U' ');
    } else if (is_cjk_ideograph(c)) {
      cleaned.push_back(U' ');
      cleaned.push_back(c);
      cleaned.push_back(U' ');
    } else {
      cleaned.push_back(c);
    }
  }
  std::vector<std::u32string> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last word is handled without a blank after it.
  for (std::size_t i = 0; i <= cleaned.size(); ++i) {
    if (i < cleaned.size() && !splits_words(cleaned[i])) continue;
    if (i > start) {
      std::u32string piece;
      // Punctuation is looked for after folding, since decomposition can produce it: U+1FEF
      // becomes the ASCII grave accent.
      for (const char32_t c : fold(std::u32string_view(cleaned).substr(start, i - start))) {
        if (splits_words(c)) {
          if (!piece.empty()) out.push_back(std::move(piece));
          piece.clear();
        } else if (is_punctuation(c)) {
          if (!piece.empty()) out.push_back(std::move(piece));
          piece.clear();
          // Each punctuation character is a token of its own: "don't" gives "don", "'" and "t",
          // and "..." gives three tokens.
          out.emplace_back(1, c);
        } else {
          piece.push_back(c);
        }
      }
      if (!piece.empty()) out.push_back(std::move(piece));
    }
    start = i + 1;
  }
  return out;
}

}  // namespace

Result<Vocabulary> Vocabulary::parse(std::string_view text, std::string_view name) {
  Vocabulary v;
  std::int64_t next = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // emplace ignores a repeated token but next still advances, so later ids keep matching their
    // line numbers. Blank lines take an id too.
    v.ids_.emplace(std::string(line), next++);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  for (const auto& [token, slot] :
       {std::pair{"[CLS]", &v.cls_}, std::pair{"[SEP]", &v.sep_}, std::pair{"[UNK]", &v.unk_}}) {
    *slot = v.id(token);
    if (*slot < 0) return error(fmt::format("Text embedding vocabulary {} lacks {}", name, token));
  }
  return v;
}

Result<Vocabulary> Vocabulary::load(const std::filesystem::path& path) {
  const auto text = core::whole_file::read(path);
  if (!text.has_value()) {
    return error(fmt::format("Failed to read text embedding vocabulary {}: {}", path.string(),
                             core::whole_file::error_text(text.error())));
  }
  return parse(*text, path.filename().string());
}

// The -1 for an unknown token cannot clash with a real id, as those start at 0.
std::int64_t Vocabulary::id(std::string_view token) const {
  const auto found = ids_.find(token);
  return found == ids_.end() ? -1 : found->second;
}

std::vector<std::string> basic_tokens(std::string_view text) {
  std::vector<std::string> out;
  for (const std::u32string& token : basic_code_points(text)) out.push_back(to_utf8(token));
  return out;
}

std::vector<std::int64_t> encode(const Vocabulary& vocabulary, std::string_view text,
                                 std::size_t max_ids) {
  // Room is what remains after the first and last ids: a max_ids of 5 leaves 3. Below 2 the
  // subtraction would wrap around, so room is 0 and the result still holds two ids.
  const std::size_t room = max_ids < 2 ? 0 : max_ids - 2;
  std::vector<std::int64_t> ids{vocabulary.cls()};
  std::vector<std::int64_t> pieces;
  for (const std::u32string& token : basic_code_points(text)) {
    if (ids.size() - 1 >= room) break;
    pieces.clear();
    bool spelled = token.size() <= max_chars_per_word;
    for (std::size_t start = 0; spelled && start < token.size();) {
      std::int64_t found = -1;
      std::size_t end = token.size();
      // Tries the longest remaining stretch first and shortens it from the end. With "play" and
      // "##ing" in the vocabulary but not "playing", end falls from 7 to 4, then start moves to 4
      // and "##ing" matches at once.
      for (; end > start; --end) {
        std::string piece = start > 0 ? "##" : "";
        piece += to_utf8(std::u32string_view(token).substr(start, end - start));
        found = vocabulary.id(piece);
        if (found >= 0) break;
      }
      // With no match end has come down to start, so start would stop advancing; clearing spelled
      // is what ends the loop. The -1 pushed next is replaced below.
      if (found < 0) spelled = false;
      pieces.push_back(found);
      start = end;
    }
    // One unmatched stretch turns the whole token into a single unknown id, discarding pieces
    // already found.
    if (!spelled) pieces.assign(1, vocabulary.unk());
    for (const std::int64_t id : pieces) {
      // The limit is checked for each piece, so the cut can fall inside a word.
      if (ids.size() - 1 >= room) break;
      ids.push_back(id);
    }
  }
  ids.push_back(vocabulary.sep());
  return ids;
}

}  // namespace rag::wordpiece
