#include "core/text_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct CaseInsensitive {
  std::string_view a;
  std::string_view b;
  bool equal;
};

TEST(text_case, ascii_letters_compare_without_case_and_other_bytes_as_they_are) {
  const CaseInsensitive cases[] = {
      {"localhost", "LOCALHOST", true},
      {"File", "fILE", true},
      {"", "", true},
      {"KeyA", "keya", true},
      {"file", "files", false},
      {"[", "{", false},                // 0x5B and 0x7B differ by the case bit but are not letters
      {"@", "`", false},                // nor are 0x40 and 0x60
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: only ASCII letters fold
      {"a-b", "A_B", false},
  };
  for (const CaseInsensitive& c : cases) {
    EXPECT_EQ(core::text::equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(core::text::equal_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace

TEST(text_case, ascii_case_changes_touch_only_ascii_letters) {
  struct Case {
    std::string text, lower, upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Report.PDF", "report.pdf", "REPORT.PDF"},
      {"[@`{]", "[@`{]", "[@`{]"},  // the neighbours of the letter ranges stay
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},  // É and é stay
      {std::string("a\0B", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::text::ascii_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(core::text::ascii_upper(c.text), c.upper) << c.text;
  }
}
