/*
 * Checks that clean_line turns NUL, line feed and carriage return into blanks and leaves all other
 * bytes alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "logging/logging.h"

namespace {

TEST(clean_line, only_nul_line_feed_and_carriage_return_become_blanks) {
  using namespace std::string_literals;
  struct Case {
    std::string message;
    std::string expected;
  };
  // Replacement is one for one, so "\r\n" gives two blanks. The s suffix keeps text after a NUL.
  const Case cases[] = {
      {"one\ntwo\rthree", "one two three"},
      {"a\r\nb", "a  b"},
      {"a\0b"s, "a b"},
      {"\n\n\0"s, "   "},
      {"tab\there", "tab\there"},
      {"\x01\x1B[31mred\x7F\x0B\x0C", "\x01\x1B[31mred\x7F\x0B\x0C"},
      {"caf\xC3\xA9\n\xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"\xC2\x85 next line stays", "\xC2\x85 next line stays"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.message));
    EXPECT_EQ(logging::clean_line(c.message), c.expected);
  }
}

}  // namespace
