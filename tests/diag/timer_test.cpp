/*
 * Checks the record that a diag::Timer writes when it is destroyed: the elapsed time, the pushed
 * fields, and whether it is written at all. Timers live in an inner block, so the destructor has
 * run before the test looks at lines(), records() or the folder. Time is moved by hand through the
 * clock of TestRecorder, so the expected durations are exact and no test has to sleep.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "record_fixture.h"

namespace {

using diag_test::TestRecorder;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(diag_timer, elapsed_seconds_come_from_the_monotonic_clock) {
  struct Case {
    std::string name;
    nanoseconds ran;
    // Kept as text, because the number of decimals is part of what is checked: 1.5 s has to appear
    // as 1.500000.
    std::string elapsed;
  };
  // Rounding goes to the nearest microsecond, halves upwards: 499 ns gives 0.000000 and 500 ns
  // gives 0.000001. In the carry case 2 s + 999,999,500 ns is 2.9999995 s, which has to become
  // 3.000000, with the carry reaching the whole seconds.
  const Case cases[] = {
      {"no time at all", nanoseconds{0}, "0.000000"},
      {"one and a half seconds", milliseconds{1500}, "1.500000"},
      {"one microsecond", nanoseconds{1000}, "0.000001"},
      {"under half a microsecond", nanoseconds{499}, "0.000000"},
      {"half a microsecond rounds up", nanoseconds{500}, "0.000001"},
      {"rounding carries into the seconds", seconds{2} + nanoseconds{999'999'500}, "3.000000"},
      {"an hour", seconds{3600} + nanoseconds{7'000}, "3600.000007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRecorder t;
    t.recorder().set_enabled(true);
    {
      diag::Timer timer(t.recorder(), "phase");
      t.clock().advance(c.ran);
    }
    const auto lines = t.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Compares just the end of the line, leaving open what comes before the phase. The closing
    // brace shows that no field follows elapsed_s when nothing was pushed.
    EXPECT_TRUE(
        lines[0].ends_with(R"(,"phase":"phase","event":"end","elapsed_s":)" + c.elapsed + "}"))
        << lines[0];
  }
}

TEST(diag_timer, wall_clock_changes_do_not_affect_elapsed) {
  TestRecorder t;
  t.recorder().set_enabled(true);
  {
    diag::Timer timer(t.recorder(), "phase");
    t.clock().advance(milliseconds{250});
    // The user sets the clock back an hour while the timer runs.
    t.clock().set_wall(t.clock().wall_now() - std::chrono::hours{1});
  }
  const auto records = t.records();
  ASSERT_EQ(records.size(), 1u);
  // 0.25 has an exact binary form, so comparing doubles for equality is sound here.
  EXPECT_EQ(records[0]["elapsed_s"].get<double>(), 0.25);
}

TEST(diag_timer, fields_follow_elapsed_in_push_order) {
  TestRecorder t;
  t.recorder().set_enabled(true);
  {
    diag::Timer timer(t.recorder(), "run_directory_pipeline");
    timer.push("directory_id", "42");
    timer.push("files", "1000");
    timer.push("directory_id", "again");  // a repeated key is written again, in order
  }
  ASSERT_EQ(t.lines().size(), 1u);
  // Matches the raw line, since a parsed object holds one value per key and would hide the
  // repeated directory_id.
  EXPECT_TRUE(t.lines()[0].ends_with(
      R"("event":"end","elapsed_s":0.000000,"directory_id":"42","files":"1000","directory_id":"again"})"))
      << t.lines()[0];
}

TEST(diag_timer, the_switch_is_read_when_the_timer_ends) {
  struct Case {
    std::string name;
    bool on_at_start;
    bool on_at_end;
    bool writes;
  };
  // In each row writes equals on_at_end, whatever on_at_start is; the two middle rows tell this
  // apart from a switch read at the start.
  const Case cases[] = {
      {"on throughout", true, true, true},
      {"switched off while running", true, false, false},
      {"switched on while running", false, true, true},
      {"off throughout", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRecorder t;
    t.recorder().set_enabled(c.on_at_start);
    {
      diag::Timer timer(t.recorder(), "phase");
      timer.push("k", "v");
      t.recorder().set_enabled(c.on_at_end);
    }
    EXPECT_EQ(std::filesystem::exists(t.file()), c.writes);
    if (c.writes) {
      EXPECT_EQ(t.records().size(), 1u);
    } else {
      // This includes the case that was on at the start, so neither creating a timer nor pushing a
      // field may touch the disk.
      EXPECT_FALSE(std::filesystem::exists(t.folder())) << "no folder while off";
    }
  }
}

}  // namespace
