/*
 * Checks that core::debug_text::quoted wraps text in double quotes and escapes quotes, backslashes
 * and control characters, while valid UTF-8 passes unchanged.
 */
#include "core/debug_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(debug_text, quoted_form_escapes_what_could_break_a_line) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The explicit length keeps the NUL inside "x\0y". A byte that is not UTF-8 becomes U+FFFD,
  // written EF BF BD.
  const Case cases[] = {
      {"", R"("")"},
      {"usb mic", R"("usb mic")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"l1\nl2\r\t", R"("l1\nl2\r\t")"},
      {std::string("x\0y", 3), R"("x\0y")"},
      {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"Mary\xE2\x80\x99s", "\"Mary\xE2\x80\x99s\""},
      {"it's", R"("it's")"},
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(core::debug_text::quoted(c.input), c.expected);
  }
}

}  // namespace
