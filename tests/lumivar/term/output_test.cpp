// Output decoding with a carry between reads, and bracketed-paste tracking.
#include "lumivar/term/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumivar::term::decode_utf8;
using lumivar::term::PasteMode;
using lumivar::term::track_paste;

TEST(decode_utf8, carries_incomplete_tails_and_repairs_invalid_bytes) {
  struct Case {
    const char* name;
    // Paired by position with texts, so both lists need the same length.
    std::vector<std::string> reads;
    std::vector<std::string> texts;  // what each read returns
    std::string carry_after;
  };
  // In the first case "a" comes back at once and the byte e2 waits in the carry until the next
  // read completes the character. An invalid byte changes this: the whole read is then repaired,
  // so the unfinished e2 82 at its end also becomes a replacement character and nothing is
  // carried.
  const Case cases[] = {
      {"three-byte char split 1+2",
       {"a\xe2",
        "\x82\xac"
        "b"},
       {"a",
        "\xe2\x82\xac"
        "b"},
       ""},
      {"split 2+1", {"\xe2\x82", "\xac"}, {"", "\xe2\x82\xac"}, ""},
      {"four-byte char over three reads",
       {"\xf0\x9f", "\x98", "\x80!"},
       {"", "", "\xf0\x9f\x98\x80!"},
       ""},
      {"lone invalid byte at once", {"x\xff"}, {"x\xef\xbf\xbd"}, ""},
      {"invalid before an incomplete tail repairs all",
       {"\xff"
        "a\xe2\x82"},
       {"\xef\xbf\xbd"
        "a\xef\xbf\xbd"},
       ""},
      {"tail kept until the end", {"ok\xe2"}, {"ok"}, "\xe2"},
      {"a broken continuation is not held back",
       {"\xe2"
        "A"},
       {"\xef\xbf\xbd"
        "A"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One carry serves all reads of a case, since it is what joins a character split between them.
    std::string carry;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(decode_utf8(carry, c.reads[i]), c.texts[i]) << "read " << i;
    }
    EXPECT_EQ(carry, c.carry_after);
  }
}

TEST(track_paste, follows_the_last_switch_across_chunks) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    bool on;
    // What each call returns: true when the last switch completed in that chunk turns the mode on.
    // A chunk without a complete switch gives false, even while the mode stays on.
    std::vector<bool> switched_on;
  };
  // In the first case the switch lacks just its final h, so the first call gives false and the
  // second, which starts with that h, gives true. With on and then off in one chunk, the later
  // switch decides.
  const Case cases[] = {
      {"split after its seventh byte", {"xx\x1b[?2004", "h$ "}, true, {false, true}},
      {"on then off in one chunk", {"\x1b[?2004h..\x1b[?2004l"}, false, {false}},
      {"off then on", {"\x1b[?2004l\x1b[?2004h"}, true, {true}},
      {"on, unrelated output, off split",
       {"\x1b[?2004h", "hello\x1b[?20", "04l"},
       false,
       {true, false, false}},
      {"no sequence keeps the state", {"plain", "text"}, false, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PasteMode mode;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(track_paste(mode, c.chunks[i]), c.switched_on[i]) << "chunk " << i;
    }
    EXPECT_EQ(mode.on, c.on);
  }
}

TEST(track_paste, keeps_the_last_seven_characters) {
  PasteMode mode;
  (void)track_paste(mode,
                    "abc\xc3\xa9"
                    "defgh");
  // The input has nine characters and the last seven, from c to h, take eight bytes because é
  // needs two. A switch sequence is eight characters long, so seven are enough to hold any
  // unfinished one.
  EXPECT_EQ(mode.tail_text,
            "c\xc3\xa9"
            "defgh");  // characters, not bytes
}

}  // namespace
