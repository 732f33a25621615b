/*
 * Tests core::json::Writer by comparing the exact bytes returned by take() with expected text.
 * Most tests walk a table of cases, feed each value to a writer and name the failing row through
 * SCOPED_TRACE. Scalars come first, then nested layout built by hand-made calls, then whole
 * nlohmann trees. The last test also goes through core::json::parse, so it depends on parser and
 * writer agreeing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

using core::json::Style;
using core::json::Writer;

std::string written_string(std::string_view text) {
  Writer w;
  w.string(text);
  return w.take();
}

TEST(json_writer, strings_are_escaped_and_repaired) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // The control-character row passes a length because a string_view built from a plain literal
  // would stop at the first NUL. Some literals are split because a hex escape takes in every hex
  // digit after it, so "\xFFb" would be read as one escape. For repairs, E2 82 is a valid
  // beginning of a sequence and yields one U+FFFD, while in ED A0 80 the A0 cannot follow ED, so
  // the three bytes yield one each.
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\""},
      // Each ill-formed subpart becomes one U+FFFD.
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},  // truncated sequence
      {"\xE2\x82"
       "a",
       "\"\xEF\xBF\xBD"
       "a\""},                                                       // truncated before a letter
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // > U+10FFFF
      {"\x80\"", "\"\xEF\xBF\xBD\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(written_string(c.text), c.written);
  }
}

TEST(json_writer, numbers) {
  struct Case {
    double value;
    std::string_view written;
  };
  // Whole values keep ".0", so they read back as floating point rather than integers. The rows pin
  // both sides of each switch to exponent form: 1e15 is still written out but 1e16 is not, and
  // 0.00001 is but 0.000001 is not. JSON has no NaN or infinity, hence null.
  const Case doubles[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-2.0, "-2.0"},
      {100.0, "100.0"},
      {123456789.125, "123456789.125"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1.2345678901234568e22, "1.2345678901234568e22"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : doubles) {
    SCOPED_TRACE(c.written);
    Writer w;
    w.floating(c.value);
    EXPECT_EQ(w.take(), c.written);
  }

  struct FloatCase {
    float value;
    std::string_view written;
  };
  // Digits must be the shortest that identify the float, not its double value: 0.1f widened to
  // double would print as 0.10000000149011612. The switch points also differ from those for
  // doubles, with 1e12f written out and 1e13f in exponent form.
  const FloatCase floats[] = {
      {0.0f, "0.0"},
      {0.1f, "0.1"},
      {0.35f, "0.35"},
      {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {0.000001f, "0.000001"},
      {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e38"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.written);
    Writer w;
    w.floating32(c.value);
    EXPECT_EQ(w.take(), c.written);
  }

  // The integer extremes must stay exact; passing through a double would turn 18446744073709551615
  // into 18446744073709551616.
  Writer w;
  w.begin_array();
  w.unsigned_integer(std::numeric_limits<std::uint64_t>::max());
  w.signed_integer(std::numeric_limits<std::int64_t>::min());
  w.signed_integer(0);
  w.end_array();
  EXPECT_EQ(w.take(), "[18446744073709551615,-9223372036854775808,0]");
}

// Keys are deliberately out of alphabetical order, since direct calls must keep call order. Each
// key is followed by exactly one value, and every begin has its matching end.
void write_sample(Writer& w) {
  w.begin_object();
  w.key("b");
  w.begin_array();
  w.unsigned_integer(1);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.begin_array();
  w.null();
  w.end_array();
  w.end_array();
  w.key("a");
  w.boolean(true);
  w.key("e");
  w.begin_object();
  w.key("k");
  w.string("v");
  w.end_object();
  w.end_object();
}

TEST(json_writer, layout) {
  struct Case {
    Style style;
    std::string_view written;
  };
  // Pretty style indents two spaces per level, keeps empty containers on one line and ends without
  // a newline.
  const Case cases[] = {
      {Style::compact, R"({"b":[1,{},[],[null]],"a":true,"e":{"k":"v"}})"},
      {Style::pretty,
       "{\n"
       "  \"b\": [\n"
       "    1,\n"
       "    {},\n"
       "    [],\n"
       "    [\n"
       "      null\n"
       "    ]\n"
       "  ],\n"
       "  \"a\": true,\n"
       "  \"e\": {\n"
       "    \"k\": \"v\"\n"
       "  }\n"
       "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Writer w(c.style);
    write_sample(w);
    EXPECT_EQ(w.take(), c.written);
    // The writer starts afresh after take().
    w.boolean(false);
    // A leftover comma, indent or nesting level from the sample would show up here before "false".
    EXPECT_EQ(w.take(), "false");
  }
}

TEST(json_writer, trees) {
  struct Case {
    nlohmann::json tree;
    Style style;
    std::string_view written;
  };
  // Keys come out sorted, z after m, because nlohmann::json keeps objects in an ordered map. It
  // also stores string bytes unchecked, so the bad \xFF reaches the writer and is repaired there.
  const Case cases[] = {
      {nlohmann::json::parse(R"({"z":1,"a":[1.0,-1,2.5e-8,"x"],"m":{}})"), Style::compact,
       R"({"a":[1.0,-1,2.5e-8,"x"],"m":{},"z":1})"},
      {nlohmann::json::parse(R"({"b":{"x":[]},"a":null})"), Style::pretty,
       "{\n  \"a\": null,\n  \"b\": {\n    \"x\": []\n  }\n}"},
      {nlohmann::json(std::numeric_limits<double>::quiet_NaN()), Style::compact, "null"},
      {nlohmann::json("bad \xFF"), Style::compact, "\"bad \xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Writer w(c.style);
    w.tree(c.tree);
    EXPECT_EQ(w.take(), c.written);
  }
}

TEST(json_writer, parsed_text_writes_back_the_same) {
  // Compact text in canonical form (sorted keys, shortest numbers) survives a round trip.
  const std::string_view texts[] = {
      R"({"a":[1,-2,0.5,1e300,-0.0,"\u0001\"\\"],"b":{"c":null,"d":true},"e":"\u00e9"})",
      R"([[],{},[[[]]],18446744073709551615,-9223372036854775808])",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    const auto doc = core::json::parse(text);
    // ASSERT, not EXPECT, because doc is dereferenced next.
    ASSERT_TRUE(doc.has_value()) << doc.error();
    Writer w;
    w.tree(doc->root().raw());
    const std::string once = w.take();
    const auto again = core::json::parse(once);
    ASSERT_TRUE(again.has_value()) << again.error();
    w.tree(again->root().raw());
    EXPECT_EQ(w.take(), once);
  }
}

}  // namespace
