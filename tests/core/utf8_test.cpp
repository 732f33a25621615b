#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(utf8, trim_white_space_removes_unicode_white_space_at_both_ends_only) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing to trim", "dark", "dark"},
      {"ascii blanks and controls", " \t\r\n dark \v\f", "dark"},
      {"inner blanks stay", "  a b  ", "a b"},
      {"no-break and ideographic spaces", "\u00a0\u3000dark\u2028\u205f", "dark"},
      {"next line (U+0085)", "\u0085dark\u0085", "dark"},
      {"zero-width space is not white space", "\u200bdark\u200b", "\u200bdark\u200b"},
      {"a non-space multi-byte character ends the scan", "\u00e9 ", "\u00e9"},
      {"only white space", " \u2003 ", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::utf8::trim_white_space(c.text), c.expected) << c.name;
  }
}

}  // namespace
