/*
 * Checks how a text is cut into pieces for streaming and how long to pause between them. The
 * pieces must join back into the exact input, and the pause shrinks as their number grows so that
 * the total stays bounded.
 */
#include "api_helpers/streaming_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using api_helpers::split_for_streaming;
using api_helpers::stream_pause;

TEST(split_for_streaming, cuts_after_the_white_space_that_follows_each_word) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"Hello world, how are you?", {"Hello ", "world, ", "how ", "are ", "you?"}},
      {"  Hi\n\nthere", {"  ", "Hi\n\n", "there"}},
      {"   ", {"   "}},
      {"", {}},
      {"Hi", {"Hi"}},
      {"a\tb\r\nc", {"a\t", "b\r\n", "c"}},
      // No-break space, line separator, ideographic space and next line are white space.
      {"a\u00A0b\u2028c\u3000d\u0085e", {"a\u00A0", "b\u2028", "c\u3000", "d\u0085", "e"}},
      // Zero-width space is not White_Space.
      {"a\u200Bb c", {"a\u200Bb ", "c"}},
      {"\u00E9t\u00E9 \U0001F600 fin ", {"\u00E9t\u00E9 ", "\U0001F600 ", "fin "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> got = split_for_streaming(c.text);
    EXPECT_EQ(got, c.pieces);
    std::string joined;
    for (const std::string& p : got) joined += p;
    EXPECT_EQ(joined, c.text);
  }
}

TEST(split_for_streaming, keeps_invalid_bytes_in_place) {
  // The space also ends the hex escape; without it the c and d would be read as more hex digits.
  // The stray byte is no white space, so the one cut falls after the space.
  const std::string text = "ab\xFF cd";
  const std::vector<std::string> got = split_for_streaming(text);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0] + got[1], text);
}

TEST(stream_pause, by_the_number_of_pieces) {
  struct Case {
    std::size_t pieces;
    long ms;
  };
  // The values from two pieces up match 300 / pieces, rounded down and capped at 12: 28 gives 10,
  // 301 gives 0.
  const Case cases[] = {{0, 0},   {1, 0},   {2, 12},  {25, 12}, {26, 11}, {27, 11}, {28, 10},
                        {30, 10}, {100, 3}, {151, 1}, {300, 1}, {301, 0}, {5000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces);
    EXPECT_EQ(stream_pause(c.pieces).count(), c.ms);
    // One delta's pauses stay under 300 ms.
    if (c.pieces > 1) {
      // Pauses fall between pieces, one fewer than the pieces: 25 pieces wait 24 * 12 = 288 ms.
      EXPECT_LT(stream_pause(c.pieces).count() * static_cast<long>(c.pieces - 1), 300);
    }
  }
}

}  // namespace
