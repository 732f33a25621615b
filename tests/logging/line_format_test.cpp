/*
 * Checks the form of a detailed log line: UTC time, process id, thread name and number, then a
 * message on one line. It also checks that a switched-off log does no work and that the switch is
 * read once. Most tests write through a TestLog, read the file back and split lines with parse().
 * A small counting type with its own formatter shows whether arguments were formatted at all.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <thread>

#include "core/thread_name.h"
#include "log_fixture.h"

namespace {

using logging_test::TestLog;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The whole line: time, pid, thread name, thread number, message.
const std::regex line_pattern(
    R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z) \[pid:(\d+) thread:(.+) ThreadId\((\d+)\)\] (.*)$)");

struct ParsedLine {
  std::string time, pid, thread, thread_id, message;
};

ParsedLine parse(const std::string& line) {
  std::smatch m;
  EXPECT_TRUE(std::regex_match(line, m, line_pattern)) << line;
  // EXPECT_TRUE does not end the function, so a line that fails to match yields empty fields and
  // the caller's comparisons fail too.
  if (m.empty()) return {};
  return {m[1], m[2], m[3], m[4], m[5]};
}

TEST(line_format, prefix_holds_pid_thread_name_and_number) {
  TestLog t;
  std::uint64_t main_id = core::thread_name::current_id();
  t.log().write("[test] from {}", "main");

  std::uint64_t unnamed_id = 0;
  // The thread is joined at once, so unnamed_id can be read afterwards without a lock and the
  // lines land in a known order.
  std::thread([&] {
    unnamed_id = core::thread_name::current_id();
    t.log().write("[test] from an unnamed thread");
  }).join();

  // Longer than the 15 bytes the kernel keeps for a thread name.
  const std::string long_name = "assist-click-through-watch";
  std::uint64_t named_id = 0;
  core::thread_name::spawn(long_name, [&] {
    named_id = core::thread_name::current_id();
    t.log().write("[test] from a named thread");
  }).join();

  const auto lines = t.file_lines();
  ASSERT_EQ(lines.size(), 3u);
  struct Expected {
    std::string thread;
    std::uint64_t id;
    std::string message;
  };
  const Expected expected[] = {
      {core::thread_name::current(), main_id, "[test] from main"},
      {"unnamed", unnamed_id, "[test] from an unnamed thread"},
      {long_name, named_id, "[test] from a named thread"},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const ParsedLine p = parse(lines[i]);
    EXPECT_EQ(p.pid, std::to_string(::getpid()));
    EXPECT_EQ(p.thread, expected[i].thread);
    EXPECT_EQ(p.thread_id, std::to_string(expected[i].id));
    EXPECT_EQ(p.message, expected[i].message);
  }
  // The first thread has ended before the second starts, so this shows that a thread number is not
  // handed out again.
  EXPECT_NE(unnamed_id, named_id);
  EXPECT_EQ(t.error_lines(), lines);
}

TEST(line_format, timestamp_is_utc_rfc3339_with_milliseconds) {
  using namespace std::chrono;
  struct Case {
    core::clock::WallTime time;
    std::string text;
  };
  // The extra nanoseconds put a time between two milliseconds, to tell truncation from rounding.
  const auto at = [](std::int64_t ms, std::int64_t extra_ns = 0) {
    return core::clock::WallTime{
        duration_cast<core::clock::WallTime::duration>(milliseconds{ms} + nanoseconds{extra_ns})};
  };
  const Case cases[] = {
      {at(1'772'356'502'123), "2026-03-01T09:15:02.123Z"},
      {at(1'772'356'502'123, 999'999), "2026-03-01T09:15:02.123Z"},  // truncated, not rounded
      {at(1'709'251'199'999), "2024-02-29T23:59:59.999Z"},
      {at(0), "1970-01-01T00:00:00.000Z"},
      {at(-500), "1969-12-31T23:59:59.500Z"},
      {at(4'102'444'800'000), "2100-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestLog t;
    t.clock().set_wall(c.time);
    t.log().write("[test] tick");
    const auto lines = t.file_lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string stamp = parse(lines[0]).time;
    EXPECT_EQ(stamp, c.text);
    // The real date command reads it back as the same instant.
    const auto ms = floor<milliseconds>(c.time.time_since_epoch()).count();
    // Rounds down for times before 1970, where plain division would round toward zero. For -500
    // ms, (500 + 999) / 1000 is 1, so seconds is -1 and millis is -500 + 1000 = 500.
    const auto seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const auto millis = ms - seconds * 1000;
    EXPECT_EQ(logging_test::run_command("date -u -d '" + stamp + "' '+%s %3N'"),
              fmt::format("{} {:03}", seconds, millis));
  }
}

TEST(line_format, message_is_one_line) {
  TestLog t;
  // The explicit length of 5 keeps the leading NUL in the argument. It must become a blank as
  // well, so cleaning has to cover the formatted text and not just the format string.
  t.log().write("[test] one\ntwo\rthree\tfour{}", std::string("\0five", 5));
  const auto lines = t.file_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(parse(lines[0]).message, "[test] one two three\tfour five");
}

// Counts how often it is formatted.
struct Counted {
  // A pointer, because the formatter gets a const object and still has to count.
  int* formatted;
};

}  // namespace

// A specialization of fmt's template cannot stand inside the unnamed namespace, so that is closed
// before this and reopened after it. It must also come before the first write that formats a
// Counted.
template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  auto format(const Counted& c, fmt::format_context& ctx) const {
    ++*c.formatted;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace {

TEST(line_format, nothing_is_formatted_or_written_while_off) {
  struct Case {
    std::optional<std::string> switch_value;
    int formatted;
  };
  const Case cases[] = {{std::nullopt, 0}, {"off", 0}, {"1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switch_value.value_or("<unset>"));
    TestLog t({.switch_value = c.switch_value});
    int formatted = 0;
    t.log().write("[test] {}", Counted{&formatted});
    EXPECT_EQ(formatted, c.formatted);
    EXPECT_EQ(t.log().enabled(), c.formatted == 1);
    // While off, not even the log folder may be created.
    EXPECT_EQ(std::filesystem::exists(t.folder()), c.formatted == 1);
    EXPECT_EQ(t.error_lines().size(), static_cast<std::size_t>(c.formatted));
  }
}

TEST(line_format, environment_is_read_once) {
  // The switch is read at the first question and never again.
  core::env::FakeEnv env{{"BRISVALE_LOG", "1"}};
  core::clock::ManualClock clock;
  logging::DetailedLog log({.env = &env,
                            .clock = &clock,
                            .log_folder = std::nullopt,
                            .error_sink = [](std::string_view) {}});
  // This first question fixes the answer, so it has to come before the variable is changed.
  EXPECT_TRUE(log.enabled());
  env.set("BRISVALE_LOG", "0");
  EXPECT_TRUE(log.enabled());

  core::env::FakeEnv off_env;
  logging::DetailedLog off_log({.env = &off_env,
                                .clock = &clock,
                                .log_folder = std::nullopt,
                                .error_sink = [](std::string_view) {}});
  // An off answer must be remembered just like an on answer; a log that kept only the latter would
  // switch on at the next check.
  EXPECT_FALSE(off_log.enabled());
  off_env.set("BRISVALE_LOG", "1");
  EXPECT_FALSE(off_log.enabled());
}

}  // namespace
