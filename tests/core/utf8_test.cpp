/*
 * Tests UTF-8 helpers that repair, validate, count, cut, trim, split and encode text, mostly
 * through tables of inputs with exact results. The tests share one unit: a character is a
 * well-formed sequence or one maximal ill-formed subpart, so repair, counting, cutting and
 * decoding must agree on where each one ends. White space means the Unicode set except in the trim
 * named for ASCII.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8_words.h"

namespace {

// A subpart runs as far as the bytes could still begin a valid sequence. E2 82 is a good start of
// a three-byte character, so it gives one replacement. F4 allows only 80 to 8F as its second byte,
// so in F4 90 80 80 the lead stands alone and each later byte is a stray: four replacements.
TEST(utf8, to_valid_puts_one_replacement_per_maximal_ill_formed_subpart) {
  const std::string_view r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view bytes;
    std::string expected;
  };
  // Some literals are split in two because a hex escape takes every hex digit that follows:
  // "\xFFb" in one piece would be read as a single, too large escape.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + std::string(r) + "b"},
      {"\xE2\x82", std::string(r)},  // cut short at the end
      {"\xE2\x82"
       "A",
       std::string(r) + "A"},                         // cut short before ASCII
      {"\xC0\xAF", std::string(r) + std::string(r)},  // overlong lead
      {"\xE0\x80\x80", std::string(r) + std::string(r) + std::string(r)},
      {"\xED\xA0\x80", std::string(r) + std::string(r) + std::string(r)},  // surrogate
      {"\xF4\x90\x80\x80", std::string(r) + std::string(r) + std::string(r) + std::string(r)},
      {"\xF0\x9F\x98", std::string(r)},
      {"\x80", std::string(r)},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the bytes, so a failure message stays readable for ill-formed input.
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(core::utf8::to_valid(c.bytes), c.expected);
  }
}

TEST(utf8, first_invalid_names_where_the_first_ill_formed_sequence_starts) {
  struct Case {
    std::string_view bytes;
    // The offset is that of the sequence's first byte, not of the byte that breaks it: "ok"
    // followed by E2 82 gives 2, although the fault shows only at the end of the text. No value
    // means the whole text is well formed.
    std::optional<std::size_t> at;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain", std::nullopt},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", std::nullopt},
      {"ab\xff", 2},
      {"\xc3", 0},              // cut short
      {"ok\xe2\x82", 2},        // cut short at the end
      {"\xc3\xa9\xc0\xaf", 2},  // overlong after a good character
      {"x\xed\xa0\x80", 1},     // a surrogate
      {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(core::utf8::first_invalid(c.bytes), c.at);
    // Both functions must give the same verdict: valid exactly when there is no first invalid
    // offset.
    EXPECT_EQ(core::utf8::is_valid(c.bytes), !c.at.has_value());
  }
}

TEST(utf8, trim_white_space_removes_unicode_white_space_at_both_ends_only) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Trimming has to recognise whole characters from either end. In the é case the space goes, then
  // the scan stops at é and keeps both of its bytes, C3 A9.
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

TEST(utf8, char_count_and_first_chars_count_characters_and_ill_formed_subparts) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
    // Worked from the table: the euro sign and x take 3 + 1 = 4 bytes, while the truncated E2 82
    // and the letter after it take 2 + 1 = 3. For the surrogate ED A0 80 each byte is its own
    // subpart, so two of them are 2 bytes.
    std::size_t first_two_bytes;  // the byte length of first_chars(text, 2)
  };
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"ascii", "abc", 3, 2},
      {"two-byte", "\u00e9\u00e9\u00e9", 3, 4},
      {"three-byte then ascii", "\u20acx", 2, 4},
      {"four-byte", "\U0001F600\U0001F600\U0001F600", 3, 8},
      {"lone continuation byte is one",
       "\x80"
       "ab",
       3, 2},
      {"truncated sequence is one",
       "\xe2\x82"
       "a",
       2, 3},
      {"bad lead byte is one", "\xff\xfe", 2, 2},
      {"surrogate is three subparts", "\xed\xa0\x80", 3, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::utf8::char_count(c.text), c.count) << c.name;
    EXPECT_EQ(core::utf8::first_chars(c.text, 2),
              std::string_view(c.text).substr(0, c.first_two_bytes))
        << c.name;
    // Asking for exactly char_count characters must return the whole text, which ties the two
    // functions to the same unit.
    EXPECT_EQ(core::utf8::first_chars(c.text, c.count), c.text) << c.name;
    EXPECT_EQ(core::utf8::first_chars(c.text, 0), "") << c.name;
  }
}

TEST(utf8, append_code_point_writes_what_next_char_reads_back) {
  // The values sit on both sides of each change in length: 0x7F takes one byte and 0x80 two, 0x7FF
  // two and 0x800 three, 0xFFFF three and 0x10000 four. Surrogates are absent because they have no
  // valid encoding to read back.
  const char32_t code_points[] = {0x0,    0x41,   0x7F,    0x80,    0x7FF,   0x800,
                                  0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  for (const char32_t c : code_points) {
    // The string starts non-empty to exercise appending after existing text; the view below skips
    // that one byte and sees only the new sequence.
    std::string out = "<";
    core::utf8::append_code_point(out, c);
    const std::string_view encoded = std::string_view(out).substr(1);
    EXPECT_TRUE(core::utf8::is_valid(encoded)) << static_cast<unsigned>(c);
    const core::utf8::Char read = core::utf8::next_char(encoded);
    EXPECT_EQ(read.code_point, c);
    EXPECT_EQ(read.bytes, encoded.size()) << static_cast<unsigned>(c);
  }
  std::string euro;
  core::utf8::append_code_point(euro, 0x20AC);
  EXPECT_EQ(euro, "\xe2\x82\xac");
}

TEST(utf8, control_checks_tell_unicode_controls_from_ascii_ones) {
  struct Case {
    const char* name;
    std::string text;
    bool control;        // has_control: C0, DEL or C1
    bool ascii_control;  // has_ascii_control: C0 or DEL bytes only
  };
  // U+0085 is stored as C2 85, and neither byte is below 0x20 or equal to 0x7F. The byte-wise
  // ASCII check therefore misses it, while the check on decoded characters finds it.
  const Case cases[] = {
      {"plain", "Speaker 1", false, false},
      {"empty", "", false, false},
      {"tab", "a\tb", true, true},
      {"nul", std::string("a\0b", 3), true, true},
      {"delete", "a\x7f", true, true},
      {"C1 next line (U+0085)", "a\u0085b", true, false},
      {"C1 last (U+009F)", "\u009f", true, false},
      {"no-break space is not a control", "a\u00a0b", false, false},
      {"ill-formed bytes are not controls",
       "\xc2"
       "a\xff",
       false, false},
      {"space is not a control", " ", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::utf8::has_control(c.text), c.control) << c.name;
    EXPECT_EQ(core::utf8::has_ascii_control(c.text), c.ascii_control) << c.name;
  }
  // These are the edges of the ranges: 0x1F is the last C0 control, 0x20 the first character after
  // it, and 0xA0 the first after C1.
  EXPECT_TRUE(core::utf8::is_control(U'\x1f'));
  EXPECT_FALSE(core::utf8::is_control(U'\x20'));
  EXPECT_FALSE(core::utf8::is_control(U'\xa0'));
}

TEST(utf8, the_trims_differ_in_what_they_call_white_space) {
  struct Case {
    const char* name;
    std::string text;
    std::string start_trimmed;  // trim_start_white_space: Unicode, front only
    std::string ascii_trimmed;  // trim_ascii_white_space: ASCII, both ends
    bool blank;
  };
  const Case cases[] = {
      {"ascii blanks", " \t\r\n a b \v\f", "a b \v\f", "a b", false},
      {"no-break space is Unicode white space only", "\u00a0x\u00a0", "x\u00a0", "\u00a0x\u00a0",
       false},
      {"ideographic space", "\u3000x", "x", "\u3000x", false},
      {"only Unicode white space", "\u2003 \u2028", "", "\u2003 \u2028", true},
      {"only ascii white space", " \t\n", "", "", true},
      {"empty", "", "", "", true},
      {"ill-formed byte stops the trim", " \xff ", "\xff ", "\xff", false},
      {"zero-width space is not white space", "\u200b", "\u200b", "\u200b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::utf8::trim_start_white_space(c.text), c.start_trimmed) << c.name;
    EXPECT_EQ(core::utf8::trim_ascii_white_space(c.text), c.ascii_trimmed) << c.name;
    // Blankness follows the Unicode set: an em space, a blank and a line separator count as blank
    // although the ASCII trim leaves that text untouched.
    EXPECT_EQ(core::utf8::is_blank(c.text), c.blank) << c.name;
  }
}

TEST(utf8, spool_text_rules_trim_blank_and_cut) {
  EXPECT_EQ(core::utf8::trim_start_white_space(" \t\n\u00a0\u3000x y "), "x y ");
  EXPECT_EQ(core::utf8::trim_start_white_space("\xff x"),
            "\xff x");  // a broken byte is not white space
  EXPECT_TRUE(core::utf8::is_blank(""));
  EXPECT_TRUE(core::utf8::is_blank(" \u2028\u2003\r\n"));
  EXPECT_FALSE(core::utf8::is_blank(" . "));
  EXPECT_EQ(core::utf8::first_chars("h\xc3\xa9llo", 2), "h\xc3\xa9");
  // A count beyond the end yields the whole text rather than an error.
  EXPECT_EQ(core::utf8::first_chars("ab", 5), "ab");
  // Each broken byte counts as one character, so FF, FE and the letter a use up the three.
  EXPECT_EQ(core::utf8::first_chars("\xff\xfe"
                                    "abc",
                                    3),
            "\xff\xfe"
            "a");
  EXPECT_EQ(core::utf8::first_chars("\xf0\x9f\x98\x80x", 1), "\xf0\x9f\x98\x80");
}

}  // namespace

TEST(utf8_words, split_at_runs_of_unicode_white_space) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> words;
  };
  // Runs of white space at the ends or between words produce no empty words, so text of blanks
  // alone gives an empty list. The zero-width joiner stays inside its word, which is why b and c
  // come back together.
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\n", {}},
      {"one", {"one"}},
      {"  GET   /?code=a  HTTP/1.1\r\n", {"GET", "/?code=a", "HTTP/1.1"}},
      {"caf\xC3\xA9"
       "\xC2\xA0"                  // no-break space
       "\xE6\x9D\xB1\xE4\xBA\xAC"  // two CJK characters
       "\xE3\x80\x80"              // ideographic space
       "a"
       "\xE2\x80\xA8"  // line separator
       "b"
       "\xE2\x80\x8D"  // zero-width joiner, not white space
       "c",
       {"caf\xC3\xA9", "\xE6\x9D\xB1\xE4\xBA\xAC", "a",
        "b"
        "\xE2\x80\x8D"
        "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::utf8::split_white_space(c.text), c.words);
  }
}

TEST(utf8, code_points_read_like_next_char) {
  EXPECT_EQ(core::utf8::code_points(""), std::vector<char32_t>{});
  // The extra parentheses around the expected vector keep the commas of its braced list from
  // splitting the macro's arguments.
  EXPECT_EQ(core::utf8::code_points("a\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80"),
            (std::vector<char32_t>{U'a', 0xE9, 0x6771, 0x1F600}));
  // An ill-formed subpart is one replacement character; a cut-short sequence too.
  EXPECT_EQ(core::utf8::code_points("x\xFFy\xE6\x9D"),
            (std::vector<char32_t>{U'x', 0xFFFD, U'y', 0xFFFD}));
}

// Each Unicode white space character is measured at its whole length; a character
// that only shares a lead byte with one, and anything cut short, is not white space.
TEST(utf8, white_space_at_measures_the_leading_white_space_character) {
  // The length covers one character, not a run: "\r\n" gives 1. Zero means none at the front. E2
  // 80 8A and E2 80 8B differ only in the last byte, yet the first is a space of 3 bytes and the
  // second, the zero-width space, is not white space.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", 0},
      {" x", 1},
      {"\t", 1},
      {"\r\n", 1},
      {"x ", 0},
      {"\xC2\x85", 2},
      {"\xC2\xA0x", 2},
      {"\xC2\xA9", 0},
      {"\xC2", 0},
      {"\xE1\x9A\x80", 3},
      {"\xE2\x80\x80", 3},
      {"\xE2\x80\x8A", 3},
      {"\xE2\x80\x8B", 0},
      {"\xE2\x80\xA8", 3},
      {"\xE2\x80\xA9", 3},
      {"\xE2\x80\xAF", 3},
      {"\xE2\x81\x9F", 3},
      {"\xE3\x80\x80", 3},
      {"\xE3\x80", 0},
      {"\xE2\x80\x99", 0},
  };
  for (const auto& [text, length] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(core::utf8::white_space_at(text), length);
  }
}

TEST(utf8, drop_last_char_removes_one_whole_sequence) {
  struct Case {
    const char* name;
    std::string text;
    std::string left;
  };
  // A step back over continuation bytes must check that they belong to the lead it finds. F0 9F 98
  // 80 80 has one byte more than its lead calls for, so only the last 80 goes and the emoji stays
  // whole.
  const Case cases[] = {
      {"empty stays empty", "", ""},
      {"ascii", "ab", "a"},
      {"two-byte", "a\u00e9", "a"},
      {"three-byte", "a\u20ac", "a"},
      {"four-byte", "a\U0001F600", "a"},
      {"only a four-byte character", "\U0001F600", ""},
      {"a stray continuation byte beyond a sequence goes alone", "\U0001F600\x80", "\U0001F600"},
      {"lone continuation bytes go one at a time", "a\x80\x80\x80\x80", "a\x80\x80\x80"},
      {"a single lone continuation byte", "\x80", ""},
  };
  for (const Case& c : cases) {
    // The function edits its argument in place and the table is const, so each case works on a
    // copy.
    std::string text = c.text;
    core::utf8::drop_last_char(text);
    EXPECT_EQ(text, c.left) << c.name;
  }
}
