/*
 * Runs the main window's commands against the fake desktop: page sizing, stepping, height changes,
 * cursor reads, hiding and the meeting check. Tests compare the window's resulting state, the
 * error text, or the list of changes the fake recorded. Failures are injected by call number:
 * fail_call takes a position in the fake's running count of operations, reads included, so a test
 * adds an offset to operation_count() once its own setup calls are done. Those offsets tie the
 * tests to the order in which a command makes its calls.
 */
#include "window/main_window_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "window/summary.h"
#include "window_fixture.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
using window_test::changes;
using window_test::make_desktop;
using window_test::monitor;
using window_test::page_window;
using window_test::with_work_area;

// With these limits the move cases reach past the range of a 32-bit coordinate, where the result
// must stop at the limit instead of wrapping.
constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t i32_min = std::numeric_limits<std::int32_t>::min();

// The expected maximum is the work area divided by the scale, less 32 points of width and 48 of
// height: 2880 by 1750 at scale 2 is 1440 by 875, which leaves 1408 by 827. The page is 640 wide
// unless that maximum is narrower, and neither side goes below 1.
TEST(page_size, fits_the_work_area_of_the_monitor) {
  struct Case {
    std::string name;
    std::optional<pd::Monitor> monitor;
    std::uint32_t height;
    pd::LogicalSize size;
  };
  const pd::Monitor retina =
      with_work_area(monitor(0, 0, 2880, 1800, 2.0), {{0, 50}, {2880, 1750}});
  // No separate work area is given, so the full monitor counts: 1280 by 700 at scale 2 is 640 by
  // 350, and the margins leave 608 by 302. This makes the width limit bite as well.
  const pd::Monitor small = monitor(0, 0, 1280, 700, 2.0);
  const Case cases[] = {
      {"a height that fits (maximum 1408 by 827)", retina, 500, {640, 500}},
      {"a height beyond the work area", retina, 900, {640, 827}},
      {"a narrow work area bounds the width too (maximum 608 by 302)", small, 400, {608, 302}},
      {"scale 0 counts as 1", monitor(0, 0, 1280, 700, 0.0), 400, {640, 400}},
      {"a non-finite scale counts as 1", monitor(0, 0, 600, 300, std::nan("")), 400, {568, 252}},
      {"only the work area counts, not the monitor",
       with_work_area(monitor(0, 0, 1920, 1080), {{0, 40}, {1920, 400}}),
       600,
       {640, 352}},
      {"a work area smaller than the margins keeps 1 by 1", monitor(0, 0, 20, 30), 100, {1, 1}},
      {"no monitor: the height as asked", std::nullopt, 5000, {640, 5000}},
      {"the largest height without a monitor",
       std::nullopt,
       std::numeric_limits<std::uint32_t>::max(),
       {640, static_cast<double>(std::numeric_limits<std::uint32_t>::max())}},
      {"a height of 0 becomes 1", retina, 0, {640, 1}},
      {"a height of 0 becomes 1 without a monitor", std::nullopt, 0, {640, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window::page_size_for(c.monitor, c.height), c.size);
  }
}

// On these monitors logical and physical sizes coincide, so height limits follow directly from the
// work areas: 1080 - 48 = 1032 on the first and 548 - 48 = 500 on the second. A test that assigns
// a new desktop_ also discards the `main` window made in SetUp and must create its own.
class MainWindowCommandsTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the bodies can rely on `main`
  // existing at 100,200.
  void SetUp() override {
    ASSERT_TRUE(desktop_->create_window(page_window("main")).has_value());
    ASSERT_TRUE(desktop_->set_position("main", pd::PhysicalPosition{100, 200}).has_value());
  }

  pd::PhysicalPosition main_position() const {
    // If the window is missing, a default one is read, so the caller's comparison decides the
    // outcome instead of an exception from an empty optional.
    return desktop_->window_state("main").value_or(fake::FakeWindow{}).outer_position;
  }

  // Two monitors side by side: the second has a work area of 1000 by 548.
  std::unique_ptr<fake::FakeDesktop> desktop_ =
      make_desktop({monitor(0, 0, 1920, 1080),
                    with_work_area(monitor(1920, 0, 1280, 1024), {{1920, 0}, {1000, 548}})});
};

TEST_F(MainWindowCommandsTest, move_window_steps_the_main_window) {
  struct Case {
    std::string direction;
    std::int32_t step;
    pd::PhysicalPosition to;
  };
  // A negative step moves the opposite way. Right by i32_max from x 100 would pass the maximum and
  // stops there; up by i32_min means 200 + 2147483648, which stops there too. Left by i32_max
  // gives 100 - 2147483647 = -2147483547, which still fits and must come out exact.
  const Case cases[] = {
      {"right", 10, {110, 200}},          {"left", 10, {90, 200}},
      {"down", 25, {100, 225}},           {"up", 25, {100, 175}},
      {"left", -10, {110, 200}},          {"up", 0, {100, 200}},
      {"right", i32_max, {i32_max, 200}}, {"left", i32_max, {100 - i32_max, 200}},
      {"up", i32_min, {100, i32_max}},    {"down", i32_min, {100, i32_min + 200}},
      {"down", i32_max, {100, i32_max}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction + " " + std::to_string(c.step));
    // Each row starts again from 100,200; otherwise the steps would add up and a clamped
    // coordinate would carry into the next row.
    ASSERT_TRUE(desktop_->set_position("main", pd::PhysicalPosition{100, 200}).has_value());
    ASSERT_TRUE(window::move_window(*desktop_, c.direction, c.step).has_value());
    EXPECT_EQ(main_position(), c.to);
  }
}

TEST_F(MainWindowCommandsTest, move_window_refuses_other_directions_without_moving) {
  // Directions match exactly: another case, surrounding spaces and the empty string are all
  // refused, and the error repeats the text as it was given.
  for (const char* direction : {"Up", "RIGHT", " left", "down ", "", "north"}) {
    SCOPED_TRACE(direction);
    const Status moved = window::move_window(*desktop_, direction, 10);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), std::string("Invalid direction: ") + direction);
    EXPECT_EQ(main_position(), (pd::PhysicalPosition{100, 200}));
  }
  // The position was read before the direction was checked.
  EXPECT_EQ(changes(*desktop_, "main"),
            (std::vector<std::string>{"create_window brisvale-app://localhost/index.html",
                                      "set_position physical:100,200"}));
}

TEST_F(MainWindowCommandsTest, move_window_reports_failures_in_order) {
  struct Case {
    std::string name;
    bool has_main;
    std::size_t failing_call;  // counted from the move's first call; 0: none
    std::string direction;
    std::string error;
  };
  // Call 1 of a move reads the position and call 2 requests the new one. The bad direction in the
  // first two rows shows that the window lookup and the read both report their errors before the
  // direction is judged.
  const Case cases[] = {
      {"no main window, even with a bad direction", false, 0, "sideways", "Main window not found"},
      {"the position cannot be read, even with a bad direction", true, 1, "sideways",
       "Failed to get window position: fake failure"},
      {"the move cannot be requested", true, 2, "up",
       "Failed to set window position: fake failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The replacement starts without windows, which is what the row without a main window needs.
    desktop_ = fake::create({});
    if (c.has_main) {
      ASSERT_TRUE(desktop_->create_window(page_window("main")).has_value());
    }
    if (c.failing_call != 0) desktop_->fail_call(desktop_->operation_count() + c.failing_call);
    const Status moved = window::move_window(*desktop_, c.direction, 5);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), c.error);
  }
}

TEST_F(MainWindowCommandsTest, set_window_height_keeps_the_top_edge_on_the_window_s_monitor) {
  struct Case {
    std::string name;
    pd::PhysicalPosition at;
    std::uint32_t height;
    pd::PhysicalSize size;
  };
  // The rows resize the same window in turn, and its width stays 640. At x 1800 it therefore spans
  // 1800 to 2440, with 120 pixels on the first monitor and 520 on the second, so the second
  // monitor's limit of 500 applies.
  const Case cases[] = {
      {"on the first monitor", {100, 200}, 400, {640, 400}},
      {"on the first monitor, taller than its work area", {100, 200}, 5000, {640, 1032}},
      {"on the second monitor, bounded by its work area", {2000, 100}, 900, {640, 500}},
      {"mostly on the second monitor", {1800, 100}, 900, {640, 500}},
      {"off every monitor: the primary one", {-32000, -32000}, 5000, {640, 1032}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(desktop_->set_position("main", c.at).has_value());
    ASSERT_TRUE(window::set_window_height(*desktop_, "main", c.height).has_value());
    const fake::FakeWindow state = desktop_->window_state("main").value();
    EXPECT_EQ(state.inner_size, c.size);
    // The position must survive the resize unchanged, even when the window is parked off every
    // monitor.
    EXPECT_EQ(state.outer_position, c.at);
  }
}

TEST_F(MainWindowCommandsTest, set_window_height_without_monitors_is_unbounded) {
  desktop_->set_monitors({});
  ASSERT_TRUE(window::set_window_height(*desktop_, "main", 5000).has_value());
  EXPECT_EQ(desktop_->window_state("main")->inner_size, (pd::PhysicalSize{640, 5000}));
}

TEST_F(MainWindowCommandsTest, set_window_height_at_scale_2_asks_in_logical_points) {
  desktop_ =
      make_desktop({with_work_area(monitor(0, 0, 2880, 1800, 2.0), {{0, 50}, {2880, 1750}})}, 2.0);
  ASSERT_TRUE(desktop_->create_window(page_window("bar")).has_value());
  ASSERT_TRUE(desktop_->set_position("bar", pd::PhysicalPosition{300, 60}).has_value());
  ASSERT_TRUE(window::set_window_height(*desktop_, "bar", 900).has_value());
  // Only the last two changes matter: the size goes out in logical points, 1750 / 2 - 48 = 827,
  // and the top edge is then put back in the physical pixels it was read in. Swapping the units
  // would go unnoticed at scale 1.
  const std::vector<std::string> done = changes(*desktop_, "bar");
  ASSERT_GE(done.size(), 2u);
  EXPECT_EQ(done[done.size() - 2], "set_size logical:640x827");
  EXPECT_EQ(done.back(), "set_position physical:300,60");
}

TEST_F(MainWindowCommandsTest, set_window_height_failures) {
  struct Case {
    std::string name;
    std::size_t failing_call;  // counted from the command's first call
    std::optional<std::string> error;
    bool position_restored;
  };
  // Calls: 1 outer_position, 2 monitors, 3 outer_size, 4 set_size, 5 set_position.
  const Case cases[] = {
      {"an unreadable position: resized, nothing to restore", 1, std::nullopt, false},
      {"unreadable monitors: unbounded, still restored", 2, std::nullopt, true},
      {"the resize fails", 4, "Failed to resize window: fake failure", false},
      {"the restore fails", 5, "Failed to preserve window top edge: fake failure", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = make_desktop({monitor(0, 0, 1920, 1080)});
    ASSERT_TRUE(desktop_->create_window(page_window("bar")).has_value());
    // Taken after the window is created, so the offsets count from the command's own first call
    // and the search below skips earlier operations.
    const std::size_t before = desktop_->operation_count();
    desktop_->fail_call(before + c.failing_call);
    const Status set = window::set_window_height(*desktop_, "bar", 300);
    // Failing to read the position or the monitors is tolerated and the command still succeeds;
    // failing to resize or to restore the position is reported.
    EXPECT_EQ(set.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(set.error(), *c.error);
    }
    const std::vector<fake::Operation> ops = desktop_->operations();
    // The fake records failed calls as well, so a set_position that was refused must not count as
    // a restore.
    const bool restored =
        std::any_of(ops.begin() + static_cast<std::ptrdiff_t>(before), ops.end(),
                    [](const fake::Operation& o) { return o.kind == "set_position" && !o.failed; });
    EXPECT_EQ(restored, c.position_restored);
  }
}

TEST_F(MainWindowCommandsTest, the_cursor_position_is_two_numbers) {
  // The negative x is deliberate: coordinates left of the primary monitor must come through with
  // their sign.
  desktop_->set_cursor_position({-1280, 1200});
  const Result<std::vector<double>> cursor = window::get_cursor_position(*desktop_);
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(*cursor, (std::vector<double>{-1280, 1200}));

  desktop_->fail_call(desktop_->operation_count() + 1);
  const Result<std::vector<double>> failed = window::get_cursor_position(*desktop_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), fake::failure_text);
}

TEST_F(MainWindowCommandsTest, hide_current_window_hides_the_caller) {
  ASSERT_TRUE(desktop_->show("main").has_value());
  ASSERT_TRUE(window::hide_current_window(*desktop_, "main").has_value());
  EXPECT_FALSE(desktop_->window_state("main")->visible);

  const Status gone = window::hide_current_window(*desktop_, "nowhere");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "Failed to hide window: window `nowhere` not found");
}

TEST(meeting_in_progress, either_source_says_a_meeting_is_recorded) {
  struct Case {
    bool interface_capturing;
    std::optional<bool> system_audio;
    bool busy;
  };
  const Case cases[] = {
      {false, std::nullopt, false}, {false, false, false}, {false, true, true},
      {true, std::nullopt, true},   {true, false, true},   {true, true, true},
  };
  auto desktop = fake::create({});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.interface_capturing << " " << c.system_audio.value_or(false)
                 << (c.system_audio ? "" : " (no audio state)"));
    // meeting_in_progress receives only the links, so the interface flag set here is held outside
    // both the links and this desktop. Each row has to set it again, false included.
    window::summary::sync(*desktop, c.interface_capturing);
    window::links::Links links = window::links::defaults();
    links.system_audio_capturing = [&c] { return c.system_audio; };
    EXPECT_EQ(window::meeting_in_progress(links), c.busy);
  }
  // Puts the shared flag back to false so later tests in the process do not see a meeting; with it
  // cleared, the default links must report none either.
  window::summary::sync(*desktop, false);
  EXPECT_FALSE(window::meeting_in_progress(window::links::defaults()));
}

}  // namespace
