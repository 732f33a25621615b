/*
 * Checks when a request file left in the log folder switches a log on. leave_request dates the
 * file relative to the fixture's manual clock, so the age limit can be tested to the millisecond
 * without waiting. The tests then call enable_from_relaunch_request() and look at its answer, the
 * file's removal and the header lines on standard error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "log_fixture.h"

namespace {

using logging_test::TestLog;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Leaves a request whose modification time is `age` before the log's clock.
void leave_request(TestLog& t, std::chrono::nanoseconds age) {
  // The log has not created its folder yet when a test calls this. An ASSERT failing in here ends
  // this helper but not the calling test.
  fs::create_directories(t.folder());
  const fs::path request = t.folder() / "detailed-log-request";
  logging_test::write_file(request, "4242");
  const auto when = std::chrono::duration_cast<std::chrono::nanoseconds>(
      (t.clock().wall_now() - age).time_since_epoch());
  // Rounds down rather than towards zero, so the nanosecond part stays in 0 to 999999999 even
  // before 1970: -1.5 s becomes -2 s and 500000000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const timespec times[2] = {
      {.tv_sec = seconds.count(), .tv_nsec = (when - seconds).count()},
      {.tv_sec = seconds.count(), .tv_nsec = (when - seconds).count()},
  };
  ASSERT_EQ(::utimensat(AT_FDCWD, request.c_str(), times, 0), 0);
}

std::vector<std::string> relaunch_headers(const TestLog& t) {
  std::vector<std::string> kinds;
  for (const auto& message : logging_test::messages_of(t.error_lines())) {
    // The space after the kind makes the whole word match, not just its beginning.
    if (message.starts_with("[diagnostics] enabled_by_relaunch ")) kinds.push_back(message);
  }
  return kinds;
}

TEST(relaunch_request, fresh_request_switches_logging_on_once) {
  struct Case {
    std::string name;
    std::optional<std::chrono::nanoseconds> age;  // nothing: no request file
    bool switches_on;
  };
  // The limit of 30 s is inclusive: 30 s switches logging on and 30 s + 1 ms does not. An age of
  // -5 s dates the file 5 s after the log's clock, and it still counts as fresh.
  const Case cases[] = {
      {"10 s old", 10s, true},
      {"exactly 30.000 s old", 30s, true},
      {"30.001 s old", 30s + 1ms, false},
      {"31 s old", 31s, false},
      {"an hour old", 1h, false},
      {"just written", 0s, true},
      {"in the future", -5s, true},
      {"missing", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the variable unset logging starts off, so enabled() afterwards shows the effect of the
    // request alone.
    TestLog t({.switch_value = std::nullopt});
    if (c.age) leave_request(t, *c.age);

    EXPECT_EQ(t.log().enable_from_relaunch_request(), c.switches_on);
    EXPECT_FALSE(fs::exists(t.folder() / "detailed-log-request"));  // always consumed
    EXPECT_EQ(t.log().enabled(), c.switches_on);
    const auto lines = logging_test::messages_of(t.error_lines());
    if (c.switches_on) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_TRUE(lines[0].starts_with("[diagnostics] enabled_by_relaunch version="));
      EXPECT_TRUE(lines[1].starts_with("[diagnostics] privacy="));
      // The headers go to the log file as well, with the same messages in the same order.
      EXPECT_EQ(logging_test::messages_of(t.file_lines()), lines);
    } else {
      EXPECT_TRUE(lines.empty());
    }

    // A second fresh request in the same process changes nothing.
    if (c.switches_on) {
      leave_request(t, 1s);
      // The answer is false because this call switched nothing on; logging was on already. The
      // file is still removed, and no second header appears.
      EXPECT_FALSE(t.log().enable_from_relaunch_request());
      EXPECT_FALSE(fs::exists(t.folder() / "detailed-log-request"));
      EXPECT_EQ(relaunch_headers(t).size(), 1u);
    }
  }
}

// A stale request is removed without using up the one switch-on, so the 2 s old request that
// follows still works.
TEST(relaunch_request, second_fresh_request_after_a_stale_one_still_counts) {
  TestLog t({.switch_value = std::nullopt});
  leave_request(t, 31s);
  EXPECT_FALSE(t.log().enable_from_relaunch_request());
  leave_request(t, 2s);
  EXPECT_TRUE(t.log().enable_from_relaunch_request());
  EXPECT_EQ(relaunch_headers(t).size(), 1u);
}

TEST(relaunch_request, logging_already_on_from_the_environment_is_left_alone) {
  TestLog t({.switch_value = "1"});
  leave_request(t, 1s);
  // False means that this call did not switch logging on, not that logging is off.
  EXPECT_FALSE(t.log().enable_from_relaunch_request());
  EXPECT_FALSE(fs::exists(t.folder() / "detailed-log-request"));
  EXPECT_TRUE(relaunch_headers(t).empty());
}

TEST(relaunch_request, without_a_log_folder_answers_false) {
  // Without a folder there is no place to look for a request, so the answer is false and logging
  // stays off.
  TestLog t({.switch_value = std::nullopt, .has_folder = false});
  EXPECT_FALSE(t.log().enable_from_relaunch_request());
  EXPECT_FALSE(t.log().enabled());
}

}  // namespace
