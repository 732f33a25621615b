// The typed line that notices the agent programs' reset commands: which lines
// count, how history recall, editing and escape sequences change the line, and
// that it stops growing.
#include "lumivar/term/typed_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumivar::ledger::TypedLine;

TEST(TypedLine, which_writes_complete_a_reset_command) {
  struct Case {
    std::vector<std::string> writes;  // fed in order; the last one's answer is checked
    bool reset;
  };
  const Case cases[] = {
      {{"/clear\r"}, true},
      {{"  /Clear  \r"}, true},
      {{"/resume 123\r"}, true},
      {{"/RESET\n"}, true},
      {{"/new\r"}, true},
      {{"/", "c", "l", "e", "a", "r", "\r"}, true},
      {{"/clearscreen\r"}, false},
      {{"/clearall\r"}, false},
      {{"/clear"}, false},
      {{"say /clear\r"}, false},
      {{"/resume\t3f2a\r"}, false},
      {{"ls\r/clear\r"}, true},
      {{"/clear\rls\r"}, true},
      // History recall clears the line, by either cursor encoding.
      {{"rm -rf x", "\x1b[A", "/clear\r"}, true},
      {{"echo", "\x1bOB/clear\r"}, true},
      {{"echo \x1b[D/clear\r"}, false},
      {{"x\x15/clear\r"}, true},
      {{"x\x03/clear\r"}, true},
      {{"/clearx\x7f\r"}, true},
      {{"/clx\x08"
        "ear\r"},
       true},
      {{"/clear\x08\x08\r"}, false},
      {{"/clear\x01\r"}, true},
      // An operating-system command is skipped up to its bell or ESC.
      {{"\x1b]0;title\x07/clear\r"}, true},
      {{"\x1b]0;/clear\r"}, false},
      {{"\x1b]0;t\x1b/clear\r"}, true},
      {{"\x1bx/clear\r"}, true},
  };
  for (const Case& c : cases) {
    TypedLine typed;
    bool answer = false;
    for (const std::string& write : c.writes) answer = typed.feed(write);
    EXPECT_EQ(answer, c.reset) << ::testing::PrintToString(c.writes);
  }
}

TEST(TypedLine, the_line_stops_growing_at_64_bytes) {
  TypedLine typed;
  typed.feed(std::string(63, 'a'));
  EXPECT_EQ(typed.line.size(), 63u);
  typed.feed("é");  // two bytes, added while the line is shorter than 64
  EXPECT_EQ(typed.line.size(), 65u);
  typed.feed("bbb");
  EXPECT_EQ(typed.line.size(), 65u);

  // A long line that begins with a reset command is cut, not a reset.
  TypedLine long_line;
  EXPECT_FALSE(long_line.feed("/clear" + std::string(100, 'x') + "\r"));
  EXPECT_TRUE(long_line.line.empty());
  // The cut keeps the start: "/resume" with a long argument still counts.
  EXPECT_TRUE(long_line.feed("/resume " + std::string(200, 'y') + "\r"));
}

}  // namespace
