/*
 * Feeds short strings to the text clean-up, the heading pass and the size check, each on its own,
 * and compares the exact result. The length limits are tried on both sides of their edge.
 */
#include "mode_files/parser/normalize.h"

#include <gtest/gtest.h>

#include <string>

#include "mode_files/parser/parse.h"

namespace {

namespace parser = mode_files::parser;

TEST(ParserNormalize, control_characters_white_space_and_line_feeds) {
  struct Case {
    std::string name;
    std::string in;
    std::string out;
  };
  // A run of line feeds is cut to two, but a character dropped between them starts the count
  // again: in `a\r\n\r\n\r\n\r\nb` the carriage returns go and all four line feeds stay. A tab is
  // dropped as a control, so it joins words instead of parting them.
  const Case cases[] = {
      {"a tab between words joins them", "one\ttwo", "onetwo"},
      {"three line feeds collapse to two", "a\n\n\n\nb", "a\n\nb"},
      {"carriage returns reset the count", "a\r\n\r\n\r\n\r\nb", "a\n\n\n\nb"},
      {"a blank between line feeds resets the count too", "a\n\n \nb", "a\n\n\nb"},
      {"runs of spaces fold", "  two  leading   and trailing  ", "two leading and trailing"},
      {"no space after a line feed", "a\n   b", "a\nb"},
      {"a space before a line feed stays", "a \nb", "a \nb"},
      {"U+0085 is a control and dropped",
       "a\xC2\x85"
       "b",
       "ab"},
      {"U+2028 and U+00A0 are spaces",
       "a\xE2\x80\xA8\xC2\xA0"
       "b",
       "a b"},
      {"U+3000 ideographic space", "\xE6\x9D\xB1\xE3\x80\x80\xE4\xBA\xAC",
       "\xE6\x9D\xB1 \xE4\xBA\xAC"},
      {"zero bytes vanish", std::string("a\0b", 3), "ab"},
      {"leading and trailing line feeds are trimmed", "\n\nbody\n\n", "body"},
      {"ill-formed bytes become replacement characters",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) {
    const auto out = parser::normalize_text(c.in);
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_EQ(*out, c.out) << c.name;
  }
}

TEST(ParserNormalize, nothing_left_is_no_text) {
  // The last input needs its length of 2: built from the literal alone, the string would end at
  // the first zero byte and be empty.
  for (const std::string& in : {std::string(), std::string("   "),
                                std::string(" \t\n\r\n \xE2\x80\x83 "), std::string("\0\0", 2)}) {
    EXPECT_EQ(parser::normalize_text(in).error(), "parser: file produced no text content");
  }
}

TEST(ParserHeadings, capital_lines_become_headings) {
  struct Case {
    std::string line;
    std::string out;
  };
  const std::string eighty(80, 'A');
  const std::string eighty_one(81, 'A');
  // A line of short groups is closed up, so `AB CD EF` gives `ABCDEF`, while `PART ONE` keeps its
  // blank. A final colon or full stop, a lower-case letter, or too few letters, as in `A1 B2`,
  // leaves the line as it was.
  const Case cases[] = {
      {"INTRODUCTION", "## INTRODUCTION"},
      {"2024 BUDGET", "## 2024 BUDGET"},
      {"C O N T E N T S", "## CONTENTS"},
      {"  PART ONE  ", "## PART ONE"},
      {"AB CD EF", "## ABCDEF"},
      {"NOTE:", "NOTE:"},
      {"END.", "END."},
      {"AB", "AB"},
      {"A1 B2", "A1 B2"},
      {"# TITLE", "# TITLE"},
      {"Mixed Case", "Mixed Case"},
      {"ÉTÉ CHAUD", "## ÉTÉ CHAUD"},
      {"\xC7\x85"
       "AB",
       "## \xC7\x85"
       "AB"},  // U+01C5 is titlecase: alphabetic, not lower-case
      {"ABC\xC3\xA9", "ABC\xC3\xA9"},
      {eighty, "## " + eighty},
      {eighty_one, eighty_one},
      {"12345", "12345"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parser::pdf_heading_pass(c.line), c.out) << c.line;
  EXPECT_EQ(parser::pdf_heading_pass("INTRODUCTION\nsome text\n\nSUMMARY"),
            "## INTRODUCTION\nsome text\n\n## SUMMARY");
}

TEST(ParserSizeLimit, the_limit_counts_bytes_and_refuses_rather_than_cuts) {
  EXPECT_TRUE(parser::check_text_size(std::string(500'000, 'a')).has_value());
  EXPECT_EQ(parser::check_text_size(std::string(500'001, 'a')).error(),
            "parser: file exceeds 500000 char limit (500001 chars produced)");
  // This letter takes two bytes, so 300,000 of them are under the limit as characters but make
  // 600,000 bytes, which is over it.
  std::string wide;
  for (int i = 0; i < 300'000; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(parser::check_text_size(wide).error(),
            "parser: file exceeds 500000 char limit (600000 chars produced)");
  EXPECT_EQ(parser::PARSER_VERSION, 4);
}

}  // namespace
