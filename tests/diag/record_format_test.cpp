/*
 * Pins down the exact text of a record and checks that a JSON parser reads the same data back.
 * Most tests set the manual clock or leave it at its start, which makes the timestamp predictable,
 * and compare whole lines; the last one uses the real clock and can only match a pattern. Records
 * go through the recorder into a file and are read from there, so escaping, member order and line
 * breaks are all tested as written.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "record_fixture.h"

namespace {

using diag_test::TestRecorder;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The manual clock's start: 2026-01-01T00:00:00Z.
const std::string ts = "1767225600.000000";

TEST(diag_record, shapes_of_the_three_record_kinds) {
  TestRecorder t;
  t.recorder().set_enabled(true);
  t.recorder().log("alpha", "beta");
  t.recorder().log_kv("alpha", {{"k", "v"}});
  t.recorder().log_kv("alpha", {{"first", "1"}, {"second", "two"}, {"third", ""}});
  // With no pairs the record simply ends after the event, without a trailing comma.
  t.recorder().log_kv("alpha", {});
  {
    diag::Timer timer(t.recorder(), "run_directory_pipeline");
    timer.push("directory_id", "42");
    // The timer writes its record when the scope closes, so ts is the end time: 1767225600 plus
    // 1.5 seconds gives 1767225601.500000, with 1.500000 elapsed.
    t.clock().advance(std::chrono::milliseconds{1500});
  }
  EXPECT_EQ(t.lines(),
            (std::vector<std::string>{
                R"({"ts":)" + ts + R"(,"phase":"alpha","event":"beta"})",
                R"({"ts":)" + ts + R"(,"phase":"alpha","event":"snapshot","k":"v"})",
                R"({"ts":)" + ts +
                    R"(,"phase":"alpha","event":"snapshot","first":"1","second":"two","third":""})",
                R"({"ts":)" + ts + R"(,"phase":"alpha","event":"snapshot"})",
                R"({"ts":1767225601.500000,"phase":"run_directory_pipeline","event":"end",)"
                R"("elapsed_s":1.500000,"directory_id":"42"})",
            }));
  // And a real parser agrees on members and their order.
  const auto records = t.records();
  ASSERT_EQ(records.size(), 5u);
  // Dumping the parsed record shortens ts to 1767225600.0, so this checks members and order, while
  // the line comparison above covers the number format.
  EXPECT_EQ(records[2].dump(),
            R"({"ts":1767225600.0,"phase":"alpha","event":"snapshot","first":"1","second":"two",)"
            R"("third":""})");
  EXPECT_EQ(records[4]["elapsed_s"].get<double>(), 1.5);
}

// Times are rounded to the nearest microsecond: 499 ns gives 0 and 500 ns gives 1. A fraction of
// 999,999,600 ns is 999,999.6 microseconds, which rounds to a full million and must carry, turning
// 5 seconds into 6.000000. Times before the epoch are written as zero.
TEST(diag_record, ts_has_exactly_six_decimals) {
  struct Case {
    std::string name;
    nanoseconds since_epoch;
    std::string expected;
  };
  const Case cases[] = {
      {"whole second", seconds{1'767'225'600}, "1767225600.000000"},
      {"microseconds", seconds{1'767'225'600} + nanoseconds{123'456'000}, "1767225600.123456"},
      {"rounded down below half a microsecond", seconds{5} + nanoseconds{499}, "5.000000"},
      {"rounded up from half a microsecond", seconds{5} + nanoseconds{500}, "5.000001"},
      {"rounding carries into the seconds", seconds{5} + nanoseconds{999'999'600}, "6.000000"},
      {"the epoch", nanoseconds{0}, "0.000000"},
      {"before 1970", -seconds{10}, "0.000000"},
      {"just before 1970", nanoseconds{-1}, "0.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRecorder t;
    t.clock().set_wall(core::clock::WallTime{c.since_epoch});
    ASSERT_TRUE(t.recorder().log_inner("p", "e", {}).has_value());
    ASSERT_EQ(t.lines().size(), 1u);
    EXPECT_EQ(t.lines()[0], R"({"ts":)" + c.expected + R"(,"phase":"p","event":"e"})");
  }
}

TEST(diag_record, strings_are_escaped_so_every_record_parses) {
  struct Case {
    std::string name;
    std::string value;
    std::string escaped;                // as written, between the quotes
    std::optional<std::string> parsed;  // none: the value itself
  };
  // Ill-formed UTF-8 cannot come back unchanged, so those cases name their parsed text. A sequence
  // cut short, E2 82, becomes one replacement character, while C0 AF gives two and ED A0 80 gives
  // three, one for each byte. The NUL case passes its length because a string built from a plain
  // literal would stop at the NUL.
  const Case cases[] = {
      {"plain", "/home/user/notes", "/home/user/notes", {}},
      {"double quote", "say \"hi\"", R"(say \"hi\")", {}},
      {"backslash", R"(C:\dir\file)", R"(C:\\dir\\file)", {}},
      {"ends in a backslash", "folder\\", R"(folder\\)", {}},
      {"line feed", "two\nlines", R"(two\nlines)", {}},
      {"carriage return", "a\rb", R"(a\rb)", {}},
      {"tab", "a\tb", R"(a\tb)", {}},
      {"backspace and form feed", "\b\f", R"(\b\f)", {}},
      {"other control characters", "\x01-\x1f-\x1b", R"(\u0001-\u001f-\u001b)", {}},
      {"NUL", std::string("a\0b", 3), R"(a\u0000b)", {}},
      {"DEL is not a control character in JSON", "\x7f", "\x7f", {}},
      {"slash stays", "a/b", "a/b", {}},
      {"UTF-8 passes unchanged",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
       {}},
      {"ill-formed byte", "name\xFF.txt", "name\xEF\xBF\xBD.txt", "name\xEF\xBF\xBD.txt"},
      {"truncated sequence at the end", "x\xE2\x82", "x\xEF\xBF\xBD", "x\xEF\xBF\xBD"},
      {"overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"quote after a backslash", "\\\"", R"(\\\")", {}},
      {"empty", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // kv_item is checked alone first, then the same value is sent through a recorder, so a failure
    // shows which of the two is at fault.
    EXPECT_EQ(diag::kv_item("k", c.value), "\"k\":\"" + c.escaped + "\"");

    TestRecorder t;
    t.recorder().set_enabled(true);
    t.recorder().log_kv("scan", {{"path", c.value}});
    const auto lines = t.lines();
    // A record is one line, so a raw line feed in a value would show up here as a second line.
    ASSERT_EQ(lines.size(), 1u) << "the record was split across lines";
    EXPECT_TRUE(lines[0].ends_with(",\"path\":\"" + c.escaped + "\"}")) << lines[0];
    const auto records = t.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["path"].get<std::string>(), c.parsed.value_or(c.value));
  }
}

TEST(diag_record, keys_phase_event_and_timer_fields_are_escaped_too) {
  TestRecorder t;
  t.recorder().set_enabled(true);
  // Holds a quote, a backslash, a line feed and a control character, so each kind of escape is
  // needed in every position.
  const std::string odd = "q\"b\\n\nc\x02";
  t.recorder().log(odd, odd);
  t.recorder().log_kv(odd, {{odd, odd}});
  {
    diag::Timer timer(t.recorder(), odd);
    timer.push(odd, odd);
  }
  (void)t.recorder().log_inner(odd, odd, std::vector<std::string>{diag::kv_item(odd, odd)});

  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 4u);
  const auto records = t.records();
  ASSERT_EQ(records.size(), 4u);
  for (const auto& record : records) {
    SCOPED_TRACE(record.dump());
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["phase"], odd);
    // Each record starts with ts, phase and event. A larger one carries the odd pair as its last
    // member, in the timer's case after elapsed_s, so checking the end works for all of them.
    if (record.size() > 3) {
      EXPECT_EQ(record.back(), odd);
      EXPECT_EQ(std::prev(record.end()).key(), odd);
    }
  }
  EXPECT_EQ(records[0]["event"], odd);
  EXPECT_EQ(records[1]["event"], "snapshot");
  EXPECT_EQ(records[2]["event"], "end");
  EXPECT_EQ(records[3]["event"], odd);
}

TEST(diag_record, extra_items_of_log_inner_are_written_as_built) {
  TestRecorder t;
  // log_inner inserts these items verbatim, which lets numbers and booleans stay unquoted. The
  // caller must therefore pass well-formed members, and kv_item builds one from arbitrary text.
  const std::vector<std::string> items = {R"("files":12)", R"("ok":true)",
                                          diag::kv_item("dir", "a\"b")};
  ASSERT_TRUE(t.recorder().log_inner("index", "pipeline_start", items).has_value());
  ASSERT_EQ(t.lines().size(), 1u);
  EXPECT_EQ(t.lines()[0], R"({"ts":)" + ts +
                              R"(,"phase":"index","event":"pipeline_start","files":12,"ok":true,)"
                              R"("dir":"a\"b"})");
  const auto records = t.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["files"], 12);
  EXPECT_EQ(records[0]["ok"], true);
}

TEST(diag_record, ts_is_a_number_with_six_decimals_on_the_real_clock) {
  diag_test::TempDir dir;
  // No clock or environment is given, so this also shows that the recorder works with just a
  // folder.
  diag::Recorder recorder({.folder = dir.path() / "records"});
  ASSERT_TRUE(recorder.log_inner("p", "e", {}).has_value());
  const auto lines = diag_test::split_lines(diag_test::read_file(recorder.file()));
  ASSERT_EQ(lines.size(), 1u);
  // Seconds since 1970 have had at least ten digits since 2001, so the pattern asks for ten or
  // more and exactly six decimals.
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(R"(\{"ts":\d{10,}\.\d{6},"phase":"p","event":"e"\})")))
      << lines[0];
}

}  // namespace
