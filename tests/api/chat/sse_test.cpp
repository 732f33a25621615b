/*
 * Tests the two steps that turn a response body into chat data: SseLines collects bytes until a
 * newline completes a line, and classify_line decides what that line means. SseLines keeps the
 * unfinished tail between feeds, so feed_all can hand it a body in pieces and gather the lines.
 * The tests cover cuts at arbitrary bytes, broken UTF-8, the length bound and the accepted
 * prefixes.
 */
#include "api/chat/sse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using api::chat::LineKind;
using api::chat::SseLines;

std::vector<std::string> feed_all(SseLines& lines, const std::vector<std::string>& pieces) {
  std::vector<std::string> out;
  for (const std::string& piece : pieces) {
    Result<std::vector<std::string>> got = lines.feed(piece);
    EXPECT_TRUE(got.has_value());
    if (got.has_value()) out.insert(out.end(), got->begin(), got->end());
  }
  return out;
}

TEST(sse_lines, every_split_point_gives_the_same_lines) {
  const std::string body =
      "data: {\"a\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}\r\n\r\n: comment\ndata:x\n  data: [DONE]  "
      "\npartial";
  SseLines whole;
  const std::vector<std::string> expected = feed_all(whole, {body});
  ASSERT_EQ(expected.size(), 5u);
  // Only the newline ends a line; the carriage return stays in it and is left for classify_line to
  // ignore.
  EXPECT_EQ(expected[0], "data: {\"a\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}\r");
  // The tail "partial" has no newline, so its 7 bytes are held back and not returned as a sixth
  // line.
  EXPECT_EQ(whole.pending(), 7u);
  for (std::size_t i = 0; i <= body.size(); ++i) {
    // With j equal to i the middle piece is empty, so each single cut is tried too, including
    // those inside the two-byte and four-byte characters.
    for (std::size_t j = i; j <= body.size(); j += 5) {
      SseLines split;
      EXPECT_EQ(feed_all(split, {body.substr(0, i), body.substr(i, j - i), body.substr(j)}),
                expected)
          << i << " " << j;
    }
  }
}

TEST(sse_lines, invalid_bytes_become_replacement_characters) {
  SseLines lines;
  EXPECT_EQ(feed_all(lines, {"data: \"a\xFF", "b\"\n"}),
            std::vector<std::string>{"data: \"a\xEF\xBF\xBD"
                                     "b\""});
  // A character cut off by the line's end is repaired, not carried over.
  EXPECT_EQ(feed_all(lines, {"x\xC3\n\xA9y\n"}),
            (std::vector<std::string>{"x\xEF\xBF\xBD", "\xEF\xBF\xBDy"}));
}

TEST(sse_lines, a_line_past_the_limit_ends_the_stream) {
  SseLines lines(16);
  EXPECT_TRUE(lines.feed("0123456789").has_value());
  EXPECT_TRUE(lines.feed("012345\n").has_value());  // exactly 16 bytes
  EXPECT_TRUE(lines.feed("0123456789").has_value());
  // 10 held bytes plus 7 make 17, which fails before any newline arrives. Otherwise an endless
  // line could grow without bound.
  const auto longer = lines.feed("0123456");
  ASSERT_FALSE(longer.has_value());
  EXPECT_EQ(longer.error(), "stream line longer than 16 bytes");
  SseLines whole_line(16);
  EXPECT_FALSE(whole_line.feed(std::string(17, 'x') + "\n").has_value());
}

TEST(sse_lines, classify) {
  struct Case {
    std::string line;
    LineKind kind;
    std::string payload;
  };
  // The results match trimming the line first, Unicode blanks included, and then requiring "data:
  // " with its space. That is why "data: " with nothing after it is skipped: trimmed, it has lost
  // the space. [DONE] counts as the end only when it is the whole payload.
  const Case cases[] = {
      {"data: {\"x\":1}", LineKind::data, "{\"x\":1}"},
      {"  data: {\"x\":1}\r", LineKind::data, "{\"x\":1}"},
      {"data:{\"x\":1}", LineKind::skip, ""},
      {"data: ", LineKind::skip, ""},
      {"data:  ", LineKind::skip, ""},
      {"data: [DONE]", LineKind::done, "[DONE]"},
      {"data: [DONE]\r", LineKind::done, "[DONE]"},
      {"data: [DONE] x", LineKind::data, "[DONE] x"},
      {"event: message", LineKind::skip, ""},
      {": keep-alive", LineKind::skip, ""},
      {"", LineKind::skip, ""},
      {"\u00A0data: x\u2029", LineKind::data, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string_view payload;
    EXPECT_EQ(api::chat::classify_line(c.line, payload), c.kind);
    if (c.kind != LineKind::skip) {
      EXPECT_EQ(payload, c.payload);
    }
  }
}

}  // namespace
