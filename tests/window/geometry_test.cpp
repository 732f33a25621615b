/*
 * Checks window placement in two layers. The table-driven cases pass monitors, positions and sizes
 * straight to the geometry functions and compare plain results. The PositionTest cases run the
 * calls that move a window against a fake desktop, then read the resulting position or error back
 * from it. Both layers share the same arithmetic, so the 852-wide window on a 2880-wide monitor
 * appears in each. Every fixture case gets its own desktop, so replaced monitors or injected
 * failures do not carry over to the next.
 */
#include "window/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
using window_test::changes;
using window_test::make_desktop;
using window_test::monitor;
using window_test::page_window;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// Centre is monitor x + (monitor width - window width) / 2, and right is monitor x + monitor width
// - window width - margin. For 1200 on 2880 that gives 1680 / 2 = 840 and 2880 - 1200 - 6 = 1674.
// The half is truncated toward zero, so a difference of -3 gives -1, where rounding down would
// give -2.
TEST(placement, top_center_and_top_right_arithmetic) {
  struct Case {
    std::string name;
    pd::Monitor monitor;
    std::uint32_t window_width;
    std::int32_t center_x;
    std::int32_t right_x_margin_6;
  };
  // The last row needs arithmetic wider than 32 bits: 100 - 4294967295 = -4294967195, whose half
  // truncates to -2147483597, which is int_min + 51. The right-aligned result lies below the
  // 32-bit range and is clamped to int_min.
  const Case cases[] = {
      {"a window narrower than the monitor", monitor(0, 0, 2880, 1800), 1200, 840, 1674},
      {"one pixel wider: -0.5 truncates to 0", monitor(0, 0, 1000, 800), 1001, 0, -7},
      {"three pixels wider: -1.5 truncates to -1", monitor(0, 0, 1000, 800), 1003, -1, -9},
      {"the banner's example", monitor(0, 0, 2880, 1800), 852, 1014, 2022},
      {"as wide as the monitor", monitor(0, 0, 1920, 1080), 1920, 0, -6},
      {"a primary monitor right of another starts at its own edge", monitor(1920, 0, 1000, 800),
       600, 2120, 2314},
      {"a primary monitor left of the origin", monitor(-1280, 0, 1280, 1024), 80, -680, -86},
      {"a window of the largest width", monitor(0, 0, 100, 100),
       std::numeric_limits<std::uint32_t>::max(), int_min + 51, int_min},
  };
  for (const Case& c : cases) {
    // The expectations do not stop the loop, so the trace tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window::geometry::top_center_x(c.monitor, c.window_width), c.center_x);
    EXPECT_EQ(window::geometry::top_right_x(c.monitor, c.window_width, 6), c.right_x_margin_6);
  }
}

// One single monitor has to satisfy both conditions: the horizontal spans overlap and the window's
// top row lies inside it. At {100, 1080} the window spans 100 to 700, so the taller monitor
// starting at 1920 cannot help, while at {1920, 1080} it does.
TEST(placement, on_screen_tests_the_horizontal_span_and_the_top_edge_only) {
  // The second monitor is taller than the first.
  const std::vector<pd::Monitor> two = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1440)};
  struct Case {
    std::string name;
    std::vector<pd::Monitor> monitors;
    pd::PhysicalPosition position;
    pd::PhysicalSize size;
    bool on_screen;
  };
  // Edges that merely touch do not overlap: -600 + 600 = 0 is still off screen. In the last row
  // the width does not fit a signed 32-bit value, yet int_min + 4294967295 is exactly int_max, so
  // the window spans both monitors.
  const Case cases[] = {
      {"inside the first monitor", two, {100, 100}, {600, 54}, true},
      {"on the second monitor", two, {2000, 10}, {600, 54}, true},
      {"parked far away", two, {-32000, -32000}, {640, 64}, false},
      {"top edge one pixel above the monitor", two, {100, -1}, {600, 54}, false},
      {"top edge on the monitor's first row", two, {100, 0}, {600, 54}, true},
      {"top edge on the monitor's last row", two, {100, 1079}, {600, 54}, true},
      {"top edge just below the first monitor, beside the taller second",
       two,
       {100, 1080},
       {600, 54},
       false},
      {"top edge below the first monitor but on the taller second",
       two,
       {1920, 1080},
       {600, 54},
       true},
      {"left edge left of the monitor, right edge inside", two, {-500, 10}, {600, 54}, true},
      {"right edge exactly on the monitor's left edge", two, {-600, 10}, {600, 54}, false},
      {"left edge exactly on the last monitor's right edge", two, {3200, 10}, {600, 54}, false},
      {"most of the window below the screen still counts", two, {100, 1070}, {600, 540}, true},
      {"no monitor at all", {}, {100, 100}, {600, 54}, false},
      {"a monitor's right edge saturates instead of wrapping",
       {monitor(int_max - 50, 0, 100, 100)},
       {int_max - 40, 10},
       {100, 54},
       true},
      {"a window reaching from far left saturates too",
       two,
       {int_min, 10},
       {std::numeric_limits<std::uint32_t>::max(), 54},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window::geometry::is_on_screen(c.monitors, c.position, c.size), c.on_screen);
  }
}

// The mark wins over list order, hence b is expected from both orders. With no mark the first
// entry is taken, and an empty list gives nullopt, which callers must handle.
TEST(placement, the_primary_monitor_is_the_marked_one_else_the_first) {
  const pd::Monitor a = monitor(0, 0, 1920, 1080);
  const pd::Monitor b = monitor(1920, 0, 1280, 1024, 1.0, true);
  EXPECT_EQ(window::geometry::primary_monitor(std::vector<pd::Monitor>{a, b}), b);
  EXPECT_EQ(window::geometry::primary_monitor(std::vector<pd::Monitor>{b, a}), b);
  pd::Monitor c = monitor(0, 0, 800, 600);
  EXPECT_EQ(window::geometry::primary_monitor(std::vector<pd::Monitor>{c, a}), c);
  EXPECT_EQ(window::geometry::primary_monitor(std::vector<pd::Monitor>{}), std::nullopt);
}

TEST(placement, a_window_belongs_to_the_monitor_it_overlaps_most) {
  const pd::Monitor left = monitor(0, 0, 1920, 1080);
  const pd::Monitor right = monitor(1920, 0, 1920, 1080);
  const std::vector<pd::Monitor> both = {left, right};
  struct Case {
    std::string name;
    pd::PhysicalRect window;
    std::optional<pd::Monitor> monitor;
  };
  // Overlap decides, not the left edge: a window from 1800 to 2600 has 120 columns on the left
  // monitor and 680 on the right. From 1500 to 2300 it is 420 against 380, so the left one wins.
  const Case cases[] = {
      {"wholly on the left", {{100, 100}, {800, 600}}, left},
      {"mostly on the right", {{1800, 100}, {800, 600}}, right},
      {"mostly on the left", {{1500, 100}, {800, 600}}, left},
      {"parked off every monitor", {{-32000, -32000}, {800, 600}}, std::nullopt},
      {"an empty window overlaps nothing", {{100, 100}, {0, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window::geometry::monitor_of(both, c.window), c.monitor);
  }
}

TEST(placement, unusable_scale_factors_count_as_one) {
  struct Case {
    double scale;
    double usable;
  };
  // Finite positive scales pass through unchanged. Zero, negative, NaN and infinite values become
  // 1, so code that multiplies or divides by the result keeps finite factors.
  const Case cases[] = {{2.0, 2.0},          {1.5, 1.5},
                        {0.0, 1.0},          {-2.0, 1.0},
                        {std::nan(""), 1.0}, {std::numeric_limits<double>::infinity(), 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(window::geometry::usable_scale(monitor(0, 0, 10, 10, c.scale)), c.usable);
  }
}

class PositionTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the cases can rely on a window "bar"
  // of 852 x 54 physical pixels.
  void SetUp() override {
    ASSERT_TRUE(desktop_->create_window(page_window("bar")).has_value());
    ASSERT_TRUE(desktop_->set_size("bar", pd::PhysicalSize{852, 54}).has_value());
  }
  // The primary monitor is listed second, so a call that simply took the first entry would centre
  // at -1280 + 214 = -1066 instead of 1014. Its scale of 2 shows whether offsets get scaled.
  std::unique_ptr<fake::FakeDesktop> desktop_ =
      make_desktop({monitor(-1280, 0, 1280, 1024), monitor(0, 0, 2880, 1800, 2.0, true)});
};

TEST_F(PositionTest, places_at_the_top_of_the_primary_monitor) {
  ASSERT_TRUE(window::geometry::position_window_top_center(*desktop_, "bar", 54).has_value());
  // x is (2880 - 852) / 2 = 1014. The y of 54 arrives unscaled although the monitor's scale is 2,
  // so the offsets are physical pixels.
  EXPECT_EQ(desktop_->window_state("bar")->outer_position, (pd::PhysicalPosition{1014, 54}));
  ASSERT_TRUE(window::geometry::position_window_top_right(*desktop_, "bar", 6, 6).has_value());
  EXPECT_EQ(desktop_->window_state("bar")->outer_position, (pd::PhysicalPosition{2022, 6}));
}

TEST_F(PositionTest, without_a_monitor_nothing_moves_and_the_call_succeeds) {
  desktop_->set_monitors({});
  // Taken after the setup's own create and resize, so the comparison below covers just the two
  // placement calls.
  const std::vector<std::string> before = changes(*desktop_, "bar");
  EXPECT_TRUE(window::geometry::position_window_top_center(*desktop_, "bar", 54).has_value());
  EXPECT_TRUE(window::geometry::position_window_top_right(*desktop_, "bar", 6, 6).has_value());
  EXPECT_EQ(changes(*desktop_, "bar"), before);
}

TEST_F(PositionTest, read_and_move_failures_are_returned) {
  const pd::PhysicalPosition before = desktop_->window_state("bar")->outer_position;
  // The call's operations: 1 = monitors, 2 = outer_size, 3 = set_position.
  for (std::size_t nth : {1u, 2u, 3u}) {
    SCOPED_TRACE(nth);
    // Failures are armed by absolute operation number, so the count is read again on each pass to
    // include what earlier passes used up.
    desktop_->fail_call(desktop_->operation_count() + nth);
    const Status placed = window::geometry::position_window_top_center(*desktop_, "bar", 54);
    ASSERT_FALSE(placed.has_value());
    EXPECT_EQ(placed.error(), fake::failure_text);
  }
  // Even the pass that fails in set_position must leave the window where it was.
  EXPECT_EQ(desktop_->window_state("bar")->outer_position, before);
  const Status missing = window::geometry::position_window_top_center(*desktop_, "gone", 54);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "window `gone` not found");
}

TEST_F(PositionTest, centring_uses_the_work_area_of_the_window_s_monitor) {
  desktop_->set_monitors(
      {window_test::with_work_area(monitor(0, 0, 1920, 1080), {{0, 40}, {1920, 1000}})});
  ASSERT_TRUE(desktop_->set_size("bar", pd::PhysicalSize{1000, 600}).has_value());
  ASSERT_TRUE(window::geometry::center_window(*desktop_, "bar").has_value());
  EXPECT_EQ(desktop_->window_state("bar")->outer_position, (pd::PhysicalPosition{460, 240}));
  // Parked off screen, it is centred on the primary monitor.
  ASSERT_TRUE(desktop_->set_position("bar", pd::PhysicalPosition{-32000, -32000}).has_value());
  ASSERT_TRUE(window::geometry::center_window(*desktop_, "bar").has_value());
  EXPECT_EQ(desktop_->window_state("bar")->outer_position, (pd::PhysicalPosition{460, 240}));
}

}  // namespace
