/*
 * Checks how Update::line() puts an update together as one line of text. The parts come in a fixed
 * order, context, then transcript, then screenshot, with one space between those present, and the
 * form decides which of the line lists are used. A second test checks that control characters in
 * the text can't break that line.
 */
#include "lumivar/context/update.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lumivar::context::Update;
using Form = Update::Form;

TEST(update_line, composes_the_parts_in_order) {
  struct Case {
    const char* name;
    Update update;
    std::string line;
  };
  // Each row sets just the fields it needs; the others keep their defaults. Entries of a list are
  // joined with " | ", and an empty list drops its heading too. An optional part counts as present
  // once it is set, so an empty context still brings its separating space.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"tail with screenshot",
       {.form = Form::tail, .lines = {"a", "b", "c"}, .folder = "/w/m", .screenshot = "P"},
       "Meeting transcript so far (older lines are in /w/m/transcript.md): a | b | c "
       "Screenshot: P"},
      {"whole with context",
       {.context = "CTX", .form = Form::whole, .lines = {"[10:00] You: hi"}, .folder = "/w/m"},
       "CTX Meeting transcript so far: [10:00] You: hi"},
      {"whole without lines",
       {.context = "CTX", .form = Form::whole, .screenshot = "/w/m/shot-001.png"},
       "CTX Screenshot: /w/m/shot-001.png"},
      {"delta with both lists",
       {.form = Form::delta, .new_lines = {"n1", "n2"}, .corrected = {"c1"}},
       "Corrected earlier lines: c1 New transcript lines: n1 | n2"},
      {"delta only new", {.form = Form::delta, .new_lines = {"n1"}}, "New transcript lines: n1"},
      {"delta only corrected",
       {.form = Form::delta, .corrected = {"c1", "c2"}},
       "Corrected earlier lines: c1 | c2"},
      {"delta with both lists empty",
       {.context = "CTX", .form = Form::delta, .lines = {"ignored"}, .screenshot = "P"},
       "CTX Screenshot: P"},
      {"delta ignores lines", {.form = Form::delta, .lines = {"x"}}, ""},
      {"whole ignores delta lists", {.form = Form::whole, .new_lines = {"x"}}, ""},
      {"screenshot alone", {.screenshot = "P"}, "Screenshot: P"},
      {"empty context still counts", {.context = "", .screenshot = "P"}, " Screenshot: P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.update.line(), c.line);
  }
}

TEST(update_line, replaces_control_characters_with_spaces) {
  struct Case {
    std::string text;
    std::string line;
  };
  // One space stands for each character, not for each byte: U+0085 takes two bytes in UTF-8 and
  // becomes a single space. The NUL row gives its length, since the literal would otherwise end at
  // the NUL.
  const Case cases[] = {
      {"a\tb", "a b"},
      {"a\nb", "a b"},
      {"a\r\nb", "a  b"},  // one space each, not merged
      {"\x1b[31mred", " [31mred"},
      {std::string("nul\0!", 5), "nul !"},
      {"del\x7f!", "del !"},
      {"c1\xc2\x85!\xc2\x9b!", "c1 ! !"},  // U+0085, U+009B
      {"keep \xc2\xa0 \xe2\x80\xa8 \xc3\xa9",
       "keep \xc2\xa0 \xe2\x80\xa8 \xc3\xa9"},       // U+00A0, U+2028
      {"lone \x9b byte", "lone \xef\xbf\xbd byte"},  // ill-formed: U+FFFD
      {"  spaces  kept  ", "  spaces  kept  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text travels as the only new line of a delta, so the expected result is the fixed
    // heading plus the converted text.
    const Update u{.form = Form::delta, .new_lines = {c.text}};
    EXPECT_EQ(u.line(), "New transcript lines: " + c.line);
  }
  // The context text's own line breaks go the same way.
  const Update u{.context = "# Title\n\nBody\n", .screenshot = "P"};
  // Of the two spaces after "Body", the first was the line break and the second separates the
  // parts.
  EXPECT_EQ(u.line(), "# Title  Body  Screenshot: P");
}

}  // namespace
