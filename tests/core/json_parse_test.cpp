/*
 * Pins down the JSON parser and its read view: exact error texts with positions, the nesting
 * limit, number classification, string decoding, member order and repeated keys. Most tests walk a
 * table, parse each text and inspect the root value or the error. The last test skips the parser
 * and puts the view on a tree built with nlohmann, so it covers the accessors alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace {

using core::json::Kind;
using core::json::Value;

// Folds both outcomes into one string, so a table can expect "ok" next to error texts.
std::string parse_error(std::string_view text) {
  const auto doc = core::json::parse(text);
  return doc.has_value() ? "ok" : doc.error();
}

TEST(json_parse, syntax_errors) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte order mark is not JSON
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"a":1,2:3})", "key must be a string at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1x]", "expected `,` or `]` at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"falsy", "expected ident at line 1 column 5"},
      {"True", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e309", "number out of range at line 1 column 8"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\u12G4")", "invalid escape at line 1 column 7"},
      {R"("\uDC00")", "lone trailing surrogate in hex escape at line 1 column 7"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},  // a surrogate
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},      // overlong '/'
      {"\"\xFF", "EOF while parsing a string at line 1 column 2"},  // the end is found first
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_error(c.text), c.error);
  }
}

TEST(json_parse, nesting_limit) {
  struct Case {
    std::size_t depth;
    char open;
    char close;
    std::string_view error;
  };
  // The error points at the bracket that goes one level too deep, the 128th. The case with 100'000
  // levels gives the same column, so the parser gives up at the limit instead of descending
  // further.
  const Case cases[] = {
      {127, '[', ']', "ok"},
      {128, '[', ']', "recursion limit exceeded at line 1 column 128"},
      {100'000, '[', ']', "recursion limit exceeded at line 1 column 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string text = std::string(c.depth, c.open) + std::string(c.depth, c.close);
    EXPECT_EQ(parse_error(text), c.error);
  }
  // Objects count toward the same limit.
  std::string objects;
  // Each round adds five bytes and one level, which brings the text to the deepest nesting still
  // accepted.
  for (int i = 0; i < 127; ++i) objects += R"({"a":)";
  objects += "1" + std::string(127, '}');
  EXPECT_EQ(parse_error(objects), "ok");
  // The added bracket is level 1, so the 127th brace becomes level 128. It follows the bracket and
  // 126 openings of five bytes, 1 + 630 = 631 bytes, and so stands at column 632.
  EXPECT_EQ(parse_error("[" + objects + "]"), "recursion limit exceeded at line 1 column 632");
}

TEST(json_parse, numbers) {
  struct Case {
    std::string_view text;
    Kind kind;
    // The two integer fields matter when kind names them; for other kinds they stay 0 and are not
    // compared.
    std::uint64_t as_unsigned = 0;
    std::int64_t as_signed = 0;
    double as_double = 0;
  };
  // The kind follows from the spelling and the range. A fraction or an exponent makes a number
  // floating even when its value is whole, as in 1e3. An integer is unsigned up to 2^64 - 1 and
  // signed from -1 down to -2^63; past either end it becomes floating. "-0" is floating too, since
  // an integer could not keep the sign. Too small a magnitude turns into zero, while too large a
  // one is a syntax error, tested above.
  const Case cases[] = {
      {"0", Kind::unsigned_integer, 0, 0, 0},
      {"7", Kind::unsigned_integer, 7, 7, 7},
      {"18446744073709551615", Kind::unsigned_integer, std::numeric_limits<std::uint64_t>::max(), 0,
       18446744073709551615.0},
      // Beyond 64 bits an integer is read as a floating point number.
      {"18446744073709551616", Kind::floating, 0, 0, 18446744073709551616.0},
      {"-1", Kind::signed_integer, 0, -1, -1},
      {"-9223372036854775808", Kind::signed_integer, 0, std::numeric_limits<std::int64_t>::min(),
       -9223372036854775808.0},
      {"-9223372036854775809", Kind::floating, 0, 0, -9223372036854775809.0},
      {"-0", Kind::floating, 0, 0, -0.0},
      {"1.0", Kind::floating, 0, 0, 1.0},
      {"1e3", Kind::floating, 0, 0, 1000.0},
      {"1E+3", Kind::floating, 0, 0, 1000.0},
      {"25e-1", Kind::floating, 0, 0, 2.5},
      {"0.1", Kind::floating, 0, 0, 0.1},
      {"-0.0", Kind::floating, 0, 0, -0.0},
      {"1e-400", Kind::floating, 0, 0, 0.0},  // too small: zero
      {"-1e-400", Kind::floating, 0, 0, -0.0},
      {"0e999", Kind::floating, 0, 0, 0.0},
      {"123456789012345678901234567890", Kind::floating, 0, 0, 123456789012345678901234567890.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto doc = core::json::parse(c.text);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    const Value v = doc->root();
    EXPECT_EQ(v.kind(), c.kind);
    if (c.kind == Kind::unsigned_integer) {
      EXPECT_EQ(v.as_unsigned(), c.as_unsigned);
    }
    if (c.kind == Kind::signed_integer) {
      EXPECT_EQ(v.as_signed(), c.as_signed);
    }
    // Checked for all kinds, so integers must convert as well; the largest unsigned value rounds
    // to 2^64 on both sides of the comparison.
    EXPECT_EQ(v.as_double(), c.as_double);
    // -0.0 == 0.0 holds, so the sign of a zero needs a check of its own.
    EXPECT_EQ(std::signbit(v.as_double()), std::signbit(c.as_double));
  }
}

TEST(json_parse, strings) {
  struct Case {
    std::string_view text;
    std::string_view value;
  };
  // The expected NUL is built with an explicit length, because a view made from a plain literal
  // would end before it. For the surrogate pair, 0xD83D gives 0x3D << 10 = 0xF400 and 0xDE00 gives
  // 0x200; with 0x10000 added that is U+1F600, the four bytes F0 9F 98 80. The DEL literals are
  // split because "\x7Fb" would be read as one longer hex escape.
  const Case cases[] = {
      {R"("")", ""},
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"\"\xC3\xA9\xF0\x9F\x98\x80\"", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"\"a\x7F"
       "b\"",
       "a\x7F"
       "b"},  // DEL is not a control character here
      {R"(  "spaced"  )", "spaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto doc = core::json::parse(c.text);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    EXPECT_EQ(doc->root().kind(), Kind::string);
    // Compares views by length and content, so bytes after an embedded NUL would be noticed.
    EXPECT_EQ(doc->root().as_string(), c.value);
  }
}

TEST(json_parse, literals_and_containers) {
  // The spaces around the object must be accepted, and the containers include empty ones.
  const auto doc = core::json::parse(R"( {"t":true,"f":false,"n":null,"a":[1,[],{}],"o":{}} )");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  const Value root = doc->root();
  // Asserted rather than expected, as the lookups below dereference what find returns.
  ASSERT_EQ(root.kind(), Kind::object);
  EXPECT_EQ(root.size(), 5u);
  EXPECT_TRUE(root.find("t")->as_bool());
  EXPECT_EQ(root.find("f")->kind(), Kind::boolean);
  EXPECT_FALSE(root.find("f")->as_bool());
  EXPECT_EQ(root.find("n")->kind(), Kind::null);
  // An absent key gives an empty optional, unlike "n" above, which is present and holds null.
  EXPECT_FALSE(root.find("missing").has_value());
  const Value a = *root.find("a");
  ASSERT_EQ(a.kind(), Kind::array);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a.at(0).as_unsigned(), 1u);
  EXPECT_EQ(a.at(1).kind(), Kind::array);
  EXPECT_EQ(a.at(2).kind(), Kind::object);
  EXPECT_EQ(root.find("o")->size(), 0u);
}

TEST(json_parse, members_in_byte_order) {
  // Keys are compared after decoding: the escaped one becomes the bytes C3 A9 and sorts after "z"
  // (7A), and "B" (42) comes before "a" (61).
  const auto doc = core::json::parse(R"({"b":1,"\u00e9":2,"a":3,"B":4,"z":5})");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  std::vector<std::string> keys;
  const Status visited = doc->root().for_each_member([&](std::string_view key, Value) -> Status {
    // Copied into a string, so the list does not depend on how long the key view stays valid.
    keys.emplace_back(key);
    // An empty Status is success and lets the walk go on.
    return {};
  });
  ASSERT_TRUE(visited.has_value());
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "z", "\xC3\xA9"}));

  // The first error stops the walk and is returned.
  keys.clear();
  // "B" passes and "a" fails, so "b", "z" and the accented key are not visited. The failing key is
  // still in the list because it is added before the check.
  const Status stopped = doc->root().for_each_member([&](std::string_view key, Value) -> Status {
    keys.emplace_back(key);
    if (key == "a") return error("stop at a");
    return {};
  });
  EXPECT_EQ(stopped.error(), "stop at a");
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a"}));
}

TEST(json_parse, repeated_keys_are_remembered_per_object) {
  // Not const, so that the document can be moved out below. The text repeats keys in the root, in
  // a member object and in an object inside an array.
  auto parsed = core::json::parse(
      R"({"a":1,"b":{"c":1,"d":2,"c":3,"c":4},"a":{"x":1,"x":2},"e":[{"k":1,"k":2}]})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Moving the document keeps what it remembers.
  const core::json::Document doc = std::move(*parsed);
  // Taken after the move, so the view belongs to the document that now holds the tree.
  const Value root = doc.root();

  EXPECT_TRUE(root.is_duplicate("a"));
  EXPECT_FALSE(root.is_duplicate("b"));
  EXPECT_FALSE(root.is_duplicate("nothing"));
  EXPECT_EQ(root.find("a")->kind(), Kind::unsigned_integer);  // the first value is kept
  // Counts distinct keys: "a", "b" and "e", although the text has four members.
  EXPECT_EQ(root.size(), 3u);

  const Value b = *root.find("b");
  EXPECT_TRUE(b.is_duplicate("c"));
  EXPECT_FALSE(b.is_duplicate("d"));
  // "c" appears three times with 1, 3 and 4, and the first value wins.
  EXPECT_EQ(b.find("c")->as_unsigned(), 1u);

  const Value in_array = root.find("e")->at(0);
  EXPECT_TRUE(in_array.is_duplicate("k"));
  EXPECT_EQ(in_array.find("k")->as_unsigned(), 1u);

  // The same key at different levels or in sibling objects is no repeat, so the record has to be
  // kept for each object and not for a key name alone.
  const auto clean = core::json::parse(R"({"a":{"a":1},"b":{"a":2}})");
  ASSERT_TRUE(clean.has_value());
  EXPECT_FALSE(clean->root().is_duplicate("a"));
  EXPECT_FALSE(clean->root().find("a")->is_duplicate("a"));
}

TEST(json_parse, view_of_a_tree_built_elsewhere) {
  // nlohmann turns a list of pairs that start with a string into an object. {1, 2} does not start
  // with a string and becomes an array of two.
  const nlohmann::json tree = {{"n", 5}, {"m", -5}, {"s", "x"}, {"l", {1, 2}}};
  const Value v(tree);
  EXPECT_EQ(v.kind(), Kind::object);
  // nlohmann stores 5 as a signed integer; it is still a non-negative integer here.
  EXPECT_EQ(v.find("n")->kind(), Kind::unsigned_integer);
  EXPECT_EQ(v.find("n")->as_unsigned(), 5u);
  EXPECT_EQ(v.find("m")->kind(), Kind::signed_integer);
  EXPECT_EQ(v.find("s")->as_string(), "x");
  EXPECT_EQ(v.find("l")->size(), 2u);
  // A tree that did not come from the parser has no record of repeats, and the answer is then
  // false.
  EXPECT_FALSE(v.is_duplicate("n"));
  // Accessors of the wrong kind answer neutral values.
  EXPECT_EQ(v.find("s")->as_unsigned(), 0u);
  EXPECT_EQ(v.find("n")->as_string(), "");
  // A string has no elements to count, so its size is 0 and not its length.
  EXPECT_EQ(v.find("s")->size(), 0u);
}

}  // namespace
