/*
 * Lowers and classifies text in two tiers: ASCII by plain arithmetic, everything else through one
 * shared C library locale. to_lower repairs its input first, then decodes, maps and re-encodes one
 * code point at a time with the utf8 helpers. The ASCII-only functions work byte by byte and never
 * consult the locale.
 */
#include "core/text_case.h"

#include <locale.h>
#include <wctype.h>

#include "core/utf8.h"

namespace core::text {
namespace {

// The C library's Unicode case and class tables (the process locale may be "C",
// whose tables cover ASCII only); null when the system has no UTF-8 locale.
locale_t unicode_ctype() {
  // Created once, on first use, and never freed, so the handle stays valid for the whole process.
  // A null result is kept too: there is no second try.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

bool ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // The loop indexes b by a's length, so the sizes must match first.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string to_lower(std::string_view text) {
  // After this repair each step of the loop takes one well-formed character; a bad sequence is
  // already an ordinary U+FFFD.
  const std::string valid = core::utf8::to_valid(text);
  const locale_t locale = unicode_ctype();
  std::string out;
  out.reserve(valid.size());
  std::string_view rest = valid;
  while (!rest.empty()) {
    const core::utf8::Char c = core::utf8::next_char(rest);
    const char32_t cp = c.code_point;
    rest.remove_prefix(c.bytes);
    if (cp < 0x80) {
      out += (cp >= 'A' && cp <= 'Z') ? static_cast<char>(cp - 'A' + 'a') : static_cast<char>(cp);
    } else if (cp == 0x130) {
      // The one unconditional lower-case mapping to two characters.
      out += "i\xCC\x87";
    } else if (locale != nullptr) {
      core::utf8::append_code_point(
          out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale)));
    } else {
      core::utf8::append_code_point(out, cp);
    }
  }
  return out;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return ascii_alpha(c);
  const locale_t locale = unicode_ctype();
  // Without the locale, a character outside ASCII counts as not alphabetic.
  return locale != nullptr && iswalpha_l(static_cast<wint_t>(c), locale) != 0;
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return ascii_alpha(c) || ascii_digit(c);
  const locale_t locale = unicode_ctype();
  return locale != nullptr && iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace core::text
