/*
 * Tests the mapping between C++ types and JSON text through a set of sample types. A type is bound
 * by a json_record or json_enum function taking a Tag of it, or by a Codec specialization; the
 * bindings stand before the tests that use them. Most tests are tables that read a text and
 * compare the value or the exact error message. Others write values, compare the text and read it
 * back, so field order, defaults and omitted keys are checked in both directions.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace {

using core::json::field;
using core::json::Kind;
using core::json::Tag;
using core::json::Value;

// A type with a hand-written codec: "speaker_3" <-> {3}.
struct SpeakerTag {
  int number = 0;
  // Sample's defaulted comparison needs this for its vector of tags.
  bool operator==(const SpeakerTag&) const = default;
};

}  // namespace

// A specialization has to be declared in a namespace that encloses the template, which the unnamed
// namespace does not, so that is closed here and reopened afterwards. It also has to come before
// the first use that would instantiate Codec for this type.
template <>
struct core::json::Codec<SpeakerTag> {
  // Separates two failures: a value that is no string is an invalid type, a string of the wrong
  // form is an invalid value. The output is assigned after all checks, so a failed read leaves it
  // as it was.
  static Status read(Value value, SpeakerTag& out) {
    constexpr std::string_view prefix = "speaker_";
    if (value.kind() != Kind::string) return error(invalid_type(value, "a speaker tag"));
    const std::string_view text = value.as_string();
    int number = 0;
    const char* digits = text.data() + prefix.size();
    // The tests depend on their order: digits are parsed once the prefix has matched. Parsing must
    // reach the end of the text, so "speaker_3x" stops at the x and is refused. For a bare
    // "speaker_", from_chars consumes nothing and returns its start, which is also the end; the
    // size test is what refuses it.
    if (!text.starts_with(prefix) ||
        std::from_chars(digits, text.data() + text.size(), number).ptr !=
            text.data() + text.size() ||
        text.size() == prefix.size()) {
      return error(invalid_value(value, "a speaker tag"));
    }
    out.number = number;
    return {};
  }
  // Mirrors read: number 3 becomes "speaker_3".
  static void write(Writer& writer, const SpeakerTag& in) {
    writer.string("speaker_" + std::to_string(in.number));
  }
};

namespace {

enum class Mode { live, replay, review };
// The table serves both directions, and its order is the order in which an unknown variant error
// lists the names.
constexpr auto json_enum(Tag<Mode>) {
  return core::json::enum_names<Mode>(
      {{Mode::live, "live"}, {Mode::replay, "replay"}, {Mode::review, "review"}});
}
// One name, two names and three names are each worded differently in the unknown variant error,
// hence three enums of different size.
enum class Solo { only };
constexpr auto json_enum(Tag<Solo>) { return core::json::enum_names<Solo>({{Solo::only, "only"}}); }
enum class Side { left, right };
constexpr auto json_enum(Tag<Side>) {
  return core::json::enum_names<Side>({{Side::left, "left"}, {Side::right, "right"}});
}

struct Inner {
  std::string id;
  // Reads as none both when the key is missing and when it holds null.
  std::optional<std::uint32_t> count;
  bool operator==(const Inner&) const = default;
};
// skip_if_none affects writing: an empty count leaves its key out, where other optionals would be
// written as null.
constexpr auto json_record(Tag<Inner>) {
  return core::json::record<Inner>("Inner", field<&Inner::id>("id"),
                                   field<&Inner::count>("count", {.skip_if_none = true}));
}

// Combines the kinds of member a record can hold: plain, optional, enum, nested record, list, map,
// raw JSON and a type with its own codec. name is the one required key.
struct Sample {
  std::string name;
  // The initializer is the value kept when the key is missing; an explicit null is an error
  // instead.
  bool enabled = true;
  std::optional<std::string> note;
  std::optional<std::int32_t> level = 5;  // a missing key still means none
  Mode mode = Mode::live;
  Inner inner;
  std::vector<Inner> items;
  std::map<std::string, Inner> by_name;
  std::optional<Inner> maybe;
  // Takes any JSON value unchanged. Its default is null, which is also what gets written.
  nlohmann::json extra;
  std::vector<SpeakerTag> tags;
  bool operator==(const Sample&) const = default;
};
// The order of the fields here is the order of the written keys. level and maybe have no options:
// as optionals they may be missing, and they are written as null when empty.
constexpr auto json_record(Tag<Sample>) {
  constexpr core::json::FieldOptions defaulted{.default_if_missing = true};
  return core::json::record<Sample>(
      "Sample", field<&Sample::name>("name"), field<&Sample::enabled>("enabled", defaulted),
      field<&Sample::note>("note", {.skip_if_none = true}), field<&Sample::level>("level"),
      field<&Sample::mode>("mode", defaulted), field<&Sample::inner>("inner", defaulted),
      field<&Sample::items>("items", defaulted), field<&Sample::by_name>("by_name", defaulted),
      field<&Sample::maybe>("maybe"), field<&Sample::extra>("extra", defaulted),
      field<&Sample::tags>("tags", defaulted));
}

// One field for each number width, so that each range check and each type name in the errors can
// be reached.
struct Numbers {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int8_t i8 = 0;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  float f32 = 0;
  double f64 = 0;
  std::vector<bool> flags;
  bool operator==(const Numbers&) const = default;
};
constexpr auto json_record(Tag<Numbers>) {
  // With all fields defaulted, a test text can name just the one it is about.
  constexpr core::json::FieldOptions d{.default_if_missing = true};
  return core::json::record<Numbers>(
      "Numbers", field<&Numbers::u8>("u8", d), field<&Numbers::u16>("u16", d),
      field<&Numbers::u32>("u32", d), field<&Numbers::u64>("u64", d), field<&Numbers::i8>("i8", d),
      field<&Numbers::i16>("i16", d), field<&Numbers::i32>("i32", d),
      field<&Numbers::i64>("i64", d), field<&Numbers::f32>("f32", d),
      field<&Numbers::f64>("f64", d), field<&Numbers::flags>("flags", d));
}

// Has no comparison operator, so the test compares its fields one by one.
struct Modes {
  Mode mode = Mode::live;
  Solo solo = Solo::only;
  Side side = Side::left;
};
constexpr auto json_record(Tag<Modes>) {
  constexpr core::json::FieldOptions d{.default_if_missing = true};
  return core::json::record<Modes>("Modes", field<&Modes::mode>("mode", d),
                                   field<&Modes::solo>("solo", d), field<&Modes::side>("side", d));
}

// Declared out of alphabetical order, to tell field order from key order.
struct Order {
  std::string zeta;
  std::string alpha;
};
constexpr auto json_record(Tag<Order>) {
  return core::json::record<Order>("Order", field<&Order::zeta>("zeta"),
                                   field<&Order::alpha>("alpha"));
}

// Turns keys that match no field into errors; without it they are skipped.
constexpr core::json::RecordOptions strict{.deny_unknown_fields = true};

// Empty, One, Two and Three differ in their number of fields because the unknown field error words
// its list of expected names differently for none, one, two and more.
struct Empty {};
constexpr auto json_record(Tag<Empty>) { return core::json::record<Empty>("Empty", strict); }

struct One {
  std::int32_t a = 0;
};
constexpr auto json_record(Tag<One>) {
  return core::json::record<One>("One", strict, field<&One::a>("a"));
}

struct Two {
  std::int32_t a = 0;
  std::int32_t b = 0;
};
constexpr auto json_record(Tag<Two>) {
  return core::json::record<Two>("Two", strict, field<&Two::a>("a"), field<&Two::b>("b"));
}

struct Three {
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
};
constexpr auto json_record(Tag<Three>) {
  return core::json::record<Three>("Three", strict, field<&Three::a>("a"), field<&Three::b>("b"),
                                   field<&Three::c>("c"));
}

// Allows a second form, a JSON array whose elements fill the fields in declaration order.
constexpr core::json::RecordOptions arrays{.accept_array = true};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  // Because it may be missing, an array of two elements is enough for a Point.
  std::optional<std::string> label;
  bool operator==(const Point&) const = default;
};
constexpr auto json_record(Tag<Point>) {
  return core::json::record<Point>("Point", arrays, field<&Point::x>("x"), field<&Point::y>("y"),
                                   field<&Point::label>("label", {.default_if_missing = true}));
}

// With a single field, the length error has to say "1 element" in the singular.
struct Single {
  std::int32_t v = 0;
};
constexpr auto json_record(Tag<Single>) {
  return core::json::record<Single>("Single", arrays, field<&Single::v>("v"));
}

// A defaulted field before a required one.
struct Gap {
  // An empty array does not fail here but at the next field, so the error reports length 1.
  std::optional<std::int32_t> first;
  std::int32_t second = 0;
};
constexpr auto json_record(Tag<Gap>) {
  return core::json::record<Gap>("Gap", arrays,
                                 field<&Gap::first>("first", {.default_if_missing = true}),
                                 field<&Gap::second>("second"));
}

// "ok" or the error text of reading a T from `text`.
template <class T>
std::string outcome(std::string_view text) {
  // The value read is dropped here; tests that care about it call read_text themselves.
  const Result<T> got = core::json::read_text<T>(text);
  return got.has_value() ? "ok" : got.error();
}

using Reader = std::string (*)(std::string_view);

// The reader is a plain function pointer, which hides the target type and lets one table mix
// several record types.
struct ReadCase {
  Reader read;
  std::string_view text;
  std::string_view expected;  // "ok" or the error
};

// Checks with EXPECT, so a failing case does not stop the rest; the trace names the text that
// failed.
void run(std::span<const ReadCase> cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(c.text), c.expected);
  }
}

TEST(json_record, duplicate_keys) {
  // A repeat is refused when the key is a field of the record, at any depth. Repeats of a key that
  // Sample does not know are ignored, while a strict record reports the same key as unknown. In
  // the map and the raw value the first entry stays.
  const ReadCase cases[] = {
      {outcome<Sample>, R"({"name":"a","name":"b"})", "duplicate field `name`"},
      // The first value is read before the repeat is noticed.
      {outcome<Sample>, R"({"name":5,"name":"b"})", "invalid type: integer `5`, expected a string"},
      {outcome<Sample>, R"({"name":"a","name":5})", "duplicate field `name`"},
      {outcome<Sample>, R"({"name":"a","other":1,"other":2})", "ok"},
      {outcome<Sample>, R"({"name":"a","inner":{"id":"x","id":"y"}})", "duplicate field `id`"},
      {outcome<Sample>, R"({"name":"a","items":[{"id":"x"},{"id":"y","count":1,"count":2}]})",
       "duplicate field `count`"},
      {outcome<Sample>, R"({"name":"a","maybe":{"id":"x","id":"x"}})", "duplicate field `id`"},
      // Maps and kept values do not refuse repeats.
      {outcome<Sample>, R"({"name":"a","by_name":{"k":{"id":"1"},"k":{"id":"2"}}})", "ok"},
      {outcome<Sample>, R"({"name":"a","extra":{"k":1,"k":2}})", "ok"},
      {outcome<One>, R"({"a":1,"x":1,"x":2})", "unknown field `x`, expected `a`"},
      {outcome<Point>, R"({"x":1,"y":2,"x":3})", "duplicate field `x`"},
  };
  run(cases);
}

TEST(json_record, missing_optional_and_default_fields) {
  // A default covers a missing key, not a null: "enabled":null fails although leaving enabled out
  // is fine. With both keys of Order missing, zeta is named because it is declared first, even
  // though alpha sorts before it.
  const ReadCase cases[] = {
      {outcome<Sample>, "{}", "missing field `name`"},
      {outcome<Sample>, R"({"name":null})", "invalid type: null, expected a string"},
      {outcome<Sample>, R"({"name":"a"})", "ok"},
      {outcome<Sample>, R"({"name":"a","enabled":null})", "invalid type: null, expected a boolean"},
      {outcome<Sample>, R"({"name":"a","level":"x"})", "invalid type: string \"x\", expected i32"},
      // Missing fields are named in field order, not key order.
      {outcome<Order>, "{}", "missing field `zeta`"},
      {outcome<Order>, R"({"zeta":"z"})", "missing field `alpha`"},
      {outcome<Order>, R"({"alpha":"a"})", "missing field `zeta`"},
      {outcome<Order>, R"({"alpha":"a","zeta":"z"})", "ok"},
      {outcome<Empty>, "{}", "ok"},
  };
  run(cases);
}

TEST(json_record, wrong_types) {
  const ReadCase cases[] = {
      {outcome<Sample>, R"({"name":true})", "invalid type: boolean `true`, expected a string"},
      {outcome<Sample>, R"({"name":false})", "invalid type: boolean `false`, expected a string"},
      {outcome<Sample>, R"({"name":-7})", "invalid type: integer `-7`, expected a string"},
      {outcome<Sample>, R"({"name":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {outcome<Sample>, R"({"name":[]})", "invalid type: sequence, expected a string"},
      {outcome<Sample>, R"({"name":{}})", "invalid type: map, expected a string"},
      {outcome<Sample>, R"({"name":"a","enabled":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {outcome<Sample>, R"({"name":"a","enabled":1})",
       "invalid type: integer `1`, expected a boolean"},
      {outcome<Sample>, R"({"name":"a","enabled":"q\"\\\n\t\u0000\u001b\u00e9/"})",
       R"(invalid type: string "q\"\\\n\t\0\u{1b})"
       "\xC3\xA9"
       R"(/", expected a boolean)"},
      {outcome<Sample>, R"({"name":"a","items":{}})", "invalid type: map, expected a sequence"},
      {outcome<Sample>, R"({"name":"a","by_name":[]})", "invalid type: sequence, expected a map"},
      {outcome<Sample>, R"({"name":"a","inner":"x"})",
       "invalid type: string \"x\", expected struct Inner"},
      {outcome<Sample>, "5", "invalid type: integer `5`, expected struct Sample"},
      {outcome<Sample>, "null", "invalid type: null, expected struct Sample"},
      {outcome<Sample>, R"(["a"])", "invalid type: sequence, expected struct Sample"},
      // Members are taken in ascending key order, so "a" is reported before "b".
      {outcome<Two>, R"({"b":"x","a":"y"})", "invalid type: string \"y\", expected i32"},
      {outcome<Two>, R"({"x":1,"a":"bad"})", "invalid type: string \"bad\", expected i32"},
  };
  run(cases);
}

TEST(json_record, numbers) {
  // A case has either an error text or an expected value. Fields that a case does not name keep
  // their zero default and are compared too, so a read that touched the wrong field would fail.
  struct NumberCase {
    std::string_view text;
    std::string_view error;  // empty when the read succeeds
    Numbers expected{};
  };
  constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
  constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
  // An integer that does not fit is an invalid value, a number parsed as floating is an invalid
  // type, even 1.0. So 2^63 for i64 is a value error, since it still fits an unsigned integer,
  // while -2^63 - 1 fits neither form, becomes floating and is a type error. Floats round to the
  // nearest: 3.40282356e38 still gives the largest f32, 3.4028236e38 lies past the midpoint to
  // 2^128 and gives infinity, without an error.
  const NumberCase cases[] = {
      {R"({"u32":7})", "", {.u32 = 7}},
      {R"({"u32":4294967295})", "", {.u32 = 4294967295u}},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"u32":5000000000})", "invalid value: integer `5000000000`, expected u32"},
      {R"({"u32":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"u32":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"u32":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"u32":-0})", "invalid type: floating point `-0.0`, expected u32"},
      {R"({"u32":"7"})", "invalid type: string \"7\", expected u32"},
      {R"({"u32":null})", "invalid type: null, expected u32"},
      {R"({"u32":12345678901234567890123})",
       "invalid type: floating point `1.2345678901234568e22`, expected u32"},
      {R"({"u8":255})", "", {.u8 = 255}},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
      {R"({"u16":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"u64":18446744073709551615})", "", {.u64 = u64_max}},
      {R"({"u64":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"u64":1e20})", "invalid type: floating point `1e20`, expected u64"},
      {R"({"i8":-128})", "", {.i8 = -128}},
      {R"({"i8":127})", "", {.i8 = 127}},
      {R"({"i8":-129})", "invalid value: integer `-129`, expected i8"},
      {R"({"i8":128})", "invalid value: integer `128`, expected i8"},
      {R"({"i16":-32769})", "invalid value: integer `-32769`, expected i16"},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"i32":-2147483648})", "", {.i32 = -2147483647 - 1}},
      {R"({"i64":9223372036854775807})", "", {.i64 = i64_max}},
      {R"({"i64":-9223372036854775808})", "", {.i64 = i64_min}},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"i64":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {R"({"i64":0.5})", "invalid type: floating point `0.5`, expected i64"},
      // Floats take any number.
      {R"({"f64":1})", "", {.f64 = 1.0}},
      {R"({"f64":-3})", "", {.f64 = -3.0}},
      {R"({"f64":0.1})", "", {.f64 = 0.1}},
      {R"({"f64":18446744073709551615})", "", {.f64 = 18446744073709551615.0}},
      {R"({"f64":"1"})", "invalid type: string \"1\", expected f64"},
      {R"({"f32":0.1})", "", {.f32 = 0.1f}},
      {R"({"f32":7})", "", {.f32 = 7.0f}},
      {R"({"f32":3.4028235e38})", "", {.f32 = std::numeric_limits<float>::max()}},
      {R"({"f32":3.40282356e38})", "", {.f32 = std::numeric_limits<float>::max()}},
      {R"({"f32":3.4028236e38})", "", {.f32 = std::numeric_limits<float>::infinity()}},
      {R"({"f32":1e300})", "", {.f32 = std::numeric_limits<float>::infinity()}},
      {R"({"f32":-1e300})", "", {.f32 = -std::numeric_limits<float>::infinity()}},
      {R"({"f32":true})", "invalid type: boolean `true`, expected f32"},
      {R"({"flags":[true,false]})", "", {.flags = {true, false}}},
      {R"({"flags":[true,1]})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Numbers> got = core::json::read_text<Numbers>(c.text);
    // An empty error text marks a case that must succeed.
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.expected);
    } else {
      // Has to stop the test here, because error() is read next.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(json_record, array_form) {
  // The expected count includes fields that may be missing, so "[1]" is told 3 elements although 2
  // suffice. Null is fine for the label, an optional. "[1,\"x\",3,4]" has two problems, and the
  // bad second element is reported before the surplus fourth.
  const ReadCase cases[] = {
      {outcome<Point>, "[1,2]", "ok"},
      {outcome<Point>, R"([1,2,"a"])", "ok"},
      {outcome<Point>, "[1,2,null]", "ok"},
      {outcome<Point>, R"({"x":1,"y":2})", "ok"},
      {outcome<Point>, "[1]", "invalid length 1, expected struct Point with 3 elements"},
      {outcome<Point>, "[]", "invalid length 0, expected struct Point with 3 elements"},
      {outcome<Point>, R"([1,2,"a",4])", "invalid length 4, expected fewer elements in array"},
      // Elements are read before their number is checked.
      {outcome<Point>, R"([1,"x",3,4])", "invalid type: string \"x\", expected i32"},
      {outcome<Point>, R"([1,2,5])", "invalid type: integer `5`, expected a string"},
      {outcome<Point>, R"("p")", "invalid type: string \"p\", expected struct Point"},
      {outcome<Single>, "[]", "invalid length 0, expected struct Single with 1 element"},
      {outcome<Single>, "[[]]", "invalid type: sequence, expected i32"},
      {outcome<Gap>, "[]", "invalid length 1, expected struct Gap with 2 elements"},
      {outcome<Gap>, "[null,2]", "ok"},
  };
  run(cases);

  // The table above checks acceptance; this one checks that each element or key lands in the right
  // field.
  struct ValueCase {
    std::string_view text;
    Point expected;
  };
  // Positions decide in the array form and names in the object form, so the object may list its
  // keys in another order.
  const ValueCase values[] = {
      {"[1,2]", {1, 2, std::nullopt}},
      {R"([-1,2,"a"])", {-1, 2, "a"}},
      {R"({"label":"b","y":4,"x":3})", {3, 4, "b"}},
  };
  for (const ValueCase& c : values) {
    SCOPED_TRACE(c.text);
    const Result<Point> got = core::json::read_text<Point>(c.text);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(json_record, unknown_fields) {
  // Names are matched with their case, so "A" is unknown where "a" is expected. In the cases for
  // One with "A" and for Two, required fields are missing as well, yet the unknown key is what
  // gets reported.
  const ReadCase cases[] = {
      {outcome<Empty>, R"({"x":1})", "unknown field `x`, there are no fields"},
      {outcome<One>, R"({"a":1,"x":1})", "unknown field `x`, expected `a`"},
      {outcome<One>, R"({"A":1})", "unknown field `A`, expected `a`"},
      {outcome<Two>, R"({"x":null})", "unknown field `x`, expected `a` or `b`"},
      {outcome<Three>, R"({"x":[]})", "unknown field `x`, expected one of `a`, `b`, `c`"},
      {outcome<Three>, R"({"a":1,"b":2,"c":3})", "ok"},
      // Without refusal unknown keys are skipped whatever they hold.
      {outcome<Sample>, R"({"name":"a","Name":{"deep":[1,{"x":null}]}})", "ok"},
  };
  run(cases);
}

TEST(json_record, enums) {
  // A variant may be written as a string or as an object with one key whose value is null. An
  // object with no key or with two fails on the number of keys, one with a non-null value on its
  // type, and an unlisted name gives the same message in both forms.
  const ReadCase cases[] = {
      {outcome<Modes>, R"({"mode":"replay"})", "ok"},
      {outcome<Modes>, R"({"mode":{"review":null}})", "ok"},
      {outcome<Modes>, R"({"mode":"Replay"})",
       "unknown variant `Replay`, expected one of `live`, `replay`, `review`"},
      {outcome<Modes>, R"({"solo":"x"})", "unknown variant `x`, expected `only`"},
      {outcome<Modes>, R"({"side":"x"})", "unknown variant `x`, expected `left` or `right`"},
      {outcome<Modes>, R"({"mode":5})", "invalid type: integer `5`, expected string or map"},
      {outcome<Modes>, R"({"mode":null})", "invalid type: null, expected string or map"},
      {outcome<Modes>, R"({"mode":{"review":1}})", "invalid type: integer `1`, expected unit"},
      {outcome<Modes>, R"({"mode":{}})", "invalid value: map, expected map with a single key"},
      {outcome<Modes>, R"({"mode":{"live":null,"replay":null}})",
       "invalid value: map, expected map with a single key"},
      {outcome<Modes>, R"({"mode":{"x":null}})",
       "unknown variant `x`, expected one of `live`, `replay`, `review`"},
  };
  run(cases);

  // solo is absent and keeps its initializer. Writing uses the string form and includes the
  // defaulted field.
  const Result<Modes> got = core::json::read_text<Modes>(R"({"mode":"review","side":"right"})");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->mode, Mode::review);
  EXPECT_EQ(got->side, Side::right);
  EXPECT_EQ(core::json::write(*got), R"({"mode":"review","solo":"only","side":"right"})");
}

TEST(json_record, nested_errors_report_only_the_innermost) {
  // The message carries no path: a bad count in the second item reads the same as it would for an
  // Inner alone. Line and column appear for syntax errors, which are found before any field is
  // read.
  const ReadCase cases[] = {
      {outcome<Sample>, R"({"name":"a","inner":{"id":5}})",
       "invalid type: integer `5`, expected a string"},
      {outcome<Sample>, R"({"name":"a","inner":{}})", "missing field `id`"},
      {outcome<Sample>, R"({"name":"a","items":[{"id":"x"},{"id":"y","count":-2}]})",
       "invalid value: integer `-2`, expected u32"},
      {outcome<Sample>, R"({"name":"a","items":[{"id":"x"},7]})",
       "invalid type: integer `7`, expected struct Inner"},
      {outcome<Sample>, R"({"name":"a","by_name":{"k":{"count":1}}})", "missing field `id`"},
      {outcome<Sample>, R"({"name":"a","maybe":{"id":[]}})",
       "invalid type: sequence, expected a string"},
      {outcome<Sample>, R"({"name":"a","tags":["speaker_1","guest"]})",
       "invalid value: string \"guest\", expected a speaker tag"},
      {outcome<Sample>, R"({"name":"a","tags":[1]})",
       "invalid type: integer `1`, expected a speaker tag"},
      // Syntax errors keep their position.
      {outcome<Sample>, R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {outcome<Sample>, R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
  };
  run(cases);
}

TEST(json_record, values_read) {
  struct ValueCase {
    std::string_view text;
    Sample expected;
  };
  // The cases without a level spell out std::nullopt, because leaving it out would give the
  // expected value the initializer 5, while reading a missing key gives none. In the by_name case
  // the repeated "k" keeps its first entry, id "1". A null count reads the same as a missing one.
  const ValueCase cases[] = {
      {R"({"name":"a"})", {.name = "a", .level = std::nullopt}},
      {R"({"name":"a","note":null,"level":null,"maybe":null})",
       {.name = "a", .level = std::nullopt}},
      {R"({"name":"a","enabled":false,"note":"n","level":-3,"mode":"review"})",
       {.name = "a", .enabled = false, .note = "n", .level = -3, .mode = Mode::review}},
      {R"({"name":"a","inner":{"id":"i","count":2},"items":[{"id":"x"},{"id":"y","count":null}]})",
       {.name = "a",
        .level = std::nullopt,
        .inner = {"i", 2},
        .items = {{"x", std::nullopt}, {"y", std::nullopt}}}},
      {R"({"name":"a","by_name":{"k":{"id":"1"},"k":{"id":"2"},"j":{"id":"3"}}})",
       {.name = "a", .level = std::nullopt, .by_name = {{"k", {"1", {}}}, {"j", {"3", {}}}}}},
      {R"({"name":"a","maybe":{"id":"m"},"tags":["speaker_2"]})",
       {.name = "a", .level = std::nullopt, .maybe = Inner{"m", {}}, .tags = {{2}}}},
      {R"({"name":"a","extra":{"z":[1,-2,2.5,"s",null],"a":true}})",
       {.name = "a",
        .level = std::nullopt,
        .extra = nlohmann::json::parse(R"({"z":[1,-2,2.5,"s",null],"a":true})")}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Sample> got = core::json::read_text<Sample>(c.text);
    ASSERT_TRUE(got.has_value()) << got.error();
    // Compares whole records, so defaults that a text does not mention are checked along with the
    // keys it does.
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(json_record, reads_from_documents_and_trees) {
  // One argument of a larger object, as commands read theirs.
  const auto doc = core::json::parse(R"({"point":[3,4],"other":true})");
  ASSERT_TRUE(doc.has_value());
  // Reads from a value inside a parsed document, with no second parse. The array form works here
  // as it does at the top level.
  const Result<Point> point = core::json::read<Point>(*doc->root().find("point"));
  ASSERT_TRUE(point.has_value()) << point.error();
  EXPECT_EQ(*point, (Point{3, 4, std::nullopt}));
  // Passing the document reads its root. Point ignores the unknown keys "point" and "other", and
  // so the missing x is what fails.
  EXPECT_EQ(core::json::read<Point>(*doc).error(), "missing field `x`");

  // A tree built in code.
  const nlohmann::json tree = {{"y", 2}, {"x", -1}, {"label", nullptr}};
  const Result<Point> from_tree = core::json::read<Point>(Value(tree));
  ASSERT_TRUE(from_tree.has_value()) << from_tree.error();
  EXPECT_EQ(*from_tree, (Point{-1, 2, std::nullopt}));
  // The range check must also hold for trees that never went through the parser; -1 fits no
  // unsigned field.
  const nlohmann::json negative = {{"u32", -1}};
  EXPECT_EQ(core::json::read<Numbers>(Value(negative)).error(),
            "invalid value: integer `-1`, expected u32");
}

TEST(json_record, writes_keys_in_field_order) {
  struct WriteCase {
    Sample sample;
    std::string_view compact;
  };
  // Field order covers the record's own keys, while by_name and extra come out sorted by key, "a"
  // before "z" and "a" before "b". An empty note is left out, but an empty level and maybe are
  // written as null. In extra, 1.0 keeps its fraction; written as 1 it would read back as an
  // integer.
  const WriteCase cases[] = {
      {{.name = "a", .level = std::nullopt},
       R"({"name":"a","enabled":true,"level":null,"mode":"live","inner":{"id":""},"items":[],)"
       R"("by_name":{},"maybe":null,"extra":null,"tags":[]})"},
      {{.name = "b\"\n",
        .enabled = false,
        .note = "n",
        .level = -1,
        .mode = Mode::replay,
        .inner = Inner{"i", 7},
        .items = {{"x", {}}, {"y", 0}},
        .by_name = {{"z", {"1", {}}}, {"a", {"2", {}}}},
        .maybe = Inner{"m", {}},
        .extra = nlohmann::json::parse(R"({"b":[1.0,-2],"a":"s"})"),
        .tags = {{1}, {2}}},
       R"({"name":"b\"\n","enabled":false,"note":"n","level":-1,"mode":"replay",)"
       R"("inner":{"id":"i","count":7},"items":[{"id":"x"},{"id":"y","count":0}],)"
       R"("by_name":{"a":{"id":"2"},"z":{"id":"1"}},"maybe":{"id":"m"},)"
       R"("extra":{"a":"s","b":[1.0,-2]},"tags":["speaker_1","speaker_2"]})"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.compact);
    EXPECT_EQ(core::json::write(c.sample), c.compact);
    // What is written reads back the same, compact or pretty.
    for (const auto style : {core::json::Style::compact, core::json::Style::pretty}) {
      const Result<Sample> back = core::json::read_text<Sample>(core::json::write(c.sample, style));
      ASSERT_TRUE(back.has_value()) << back.error();
      EXPECT_EQ(*back, c.sample);
    }
  }
}

TEST(json_record, pretty_layout) {
  // note is left empty and must not appear in the text. extra is set to an empty object because
  // its default would print as null.
  const Sample sample{.name = "a",
                      .level = 2,
                      .inner = {"i", {}},
                      .items = {{"x", 1}},
                      .extra = nlohmann::json::object()};
  // Two spaces for each level, one member or element on a line, and empty lists and objects kept
  // closed on a single line. There is no newline after the last brace.
  EXPECT_EQ(core::json::write(sample, core::json::Style::pretty),
            "{\n"
            "  \"name\": \"a\",\n"
            "  \"enabled\": true,\n"
            "  \"level\": 2,\n"
            "  \"mode\": \"live\",\n"
            "  \"inner\": {\n"
            "    \"id\": \"i\"\n"
            "  },\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"id\": \"x\",\n"
            "      \"count\": 1\n"
            "    }\n"
            "  ],\n"
            "  \"by_name\": {},\n"
            "  \"maybe\": null,\n"
            "  \"extra\": {},\n"
            "  \"tags\": []\n"
            "}");
}

TEST(json_record, numbers_round_trip) {
  // The ends of the ranges are where a writer loses digits: the widest integers, the largest
  // finite floats and the smallest positive ones, 1e-45 and 5e-324. The first case leaves all
  // fields at zero.
  const Numbers cases[] = {
      {},
      {.u8 = 255,
       .u16 = 65535,
       .u32 = 4294967295u,
       .u64 = std::numeric_limits<std::uint64_t>::max()},
      {.i8 = -128,
       .i16 = -32768,
       .i32 = -2147483647 - 1,
       .i64 = std::numeric_limits<std::int64_t>::min()},
      {.f32 = 0.1f, .f64 = 0.1},
      {.f32 = 3.4028235e38f, .f64 = 1.7976931348623157e308},
      {.f32 = 1e-45f, .f64 = 5e-324},
      {.f32 = -2.5f, .f64 = 123456789.125},
  };
  for (const Numbers& n : cases) {
    const std::string text = core::json::write(n);
    SCOPED_TRACE(text);
    const Result<Numbers> back = core::json::read_text<Numbers>(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    // Exact equality with no tolerance, so the written digits have to identify each float
    // precisely.
    EXPECT_EQ(*back, n);
  }
  // An f32 is written with the digits its own width needs. Widened to double first, 0.1f would
  // print as 0.10000000149011612.
  EXPECT_EQ(core::json::write(Numbers{.f32 = 0.1f, .f64 = 0.1}),
            R"({"u8":0,"u16":0,"u32":0,"u64":0,"i8":0,"i16":0,"i32":0,"i64":0,)"
            R"("f32":0.1,"f64":0.1,"flags":[]})");
}

TEST(json_record, error_texts_for_hand_written_readers) {
  // C++ has no arrays of length zero, so this holds one unused element and the span below takes
  // none of it.
  constexpr std::string_view none[] = {""};
  EXPECT_EQ(core::json::unknown_variant("x", std::span<const std::string_view>(none, 0)),
            "unknown variant `x`, there are no variants");
  EXPECT_EQ(core::json::missing_field("k"), "missing field `k`");
  EXPECT_EQ(core::json::duplicate_field("k"), "duplicate field `k`");
  // The second argument is inserted as it is after "expected", so the caller supplies the article.
  EXPECT_EQ(core::json::invalid_length(2, "a pair"), "invalid length 2, expected a pair");
  const nlohmann::json tree = 1e300;
  // The helper describes the value by its kind and content, and a hand-written reader adds what it
  // wanted, as the codec for SpeakerTag does.
  EXPECT_EQ(core::json::invalid_value(Value(tree), "a small number"),
            "invalid value: floating point `1e300`, expected a small number");
}

}  // namespace
