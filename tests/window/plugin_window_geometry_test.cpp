// The window plugin's reads of a page's own window and of the display, and the
// moves and resizes told to the window's pages, on the recording fake desktop.
#include "window/plugin_window_geometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

namespace pd = platform::desktop;
namespace geometry = window::plugin_window_geometry;
using window_test::make_desktop;
using window_test::monitor;
using window_test::page_window;
using window_test::with_work_area;

// The caller for the reads below; "summary" plays the window it may not read.
const ipc::CallingWindow main_page{.window_label = "main", .webview_label = "main"};

// Builds two monitors that differ in each respect the listing reports: the first has a work area
// 30 pixels short at the top, the second lies partly above it at y -200 and has a scale of 2.
// `scale` applies to the windows, whose place and size are given in logical units.
std::shared_ptr<pd::fake::FakeDesktop> bar_and_summary(double scale = 1.0) {
  std::shared_ptr<pd::fake::FakeDesktop> desktop =
      make_desktop({with_work_area(monitor(0, 0, 1600, 1000, 1.0, true), {{0, 30}, {1600, 970}}),
                    monitor(1600, -200, 1280, 1024, 2.0)},
                   scale);
  pd::WindowOptions bar = page_window("main");
  bar.position = pd::LogicalPosition{480, 54};
  bar.inner_size = pd::LogicalSize{640, 90};
  EXPECT_TRUE(desktop->create_window(bar).has_value());
  EXPECT_TRUE(desktop->create_window(page_window("summary")).has_value());
  return desktop;
}

using Read = std::function<Result<nlohmann::json>(geometry::DesktopPtr, geometry::Label)>;

// The bar is created at logical 480,54 with a size of 640 by 90. At a scale of 2 the reads must
// answer 960,108 and 1280 by 180, so an answer left in logical units would fail. Outer and inner
// values agree on this fake window.
TEST(plugin_window_geometry, reads_the_callers_own_window_in_physical_pixels) {
  struct Case {
    std::string name;
    Read read;
    nlohmann::json answer;
  };
  const Case cases[] = {
      {"outer_position",
       [](auto d, auto l) { return geometry::outer_position(d, main_page, l); },
       {{"x", 960}, {"y", 108}}},
      {"inner_position",
       [](auto d, auto l) { return geometry::inner_position(d, main_page, l); },
       {{"x", 960}, {"y", 108}}},
      {"outer_size",
       [](auto d, auto l) { return geometry::outer_size(d, main_page, l); },
       {{"width", 1280}, {"height", 180}}},
      {"inner_size",
       [](auto d, auto l) { return geometry::inner_size(d, main_page, l); },
       {{"width", 1280}, {"height", 180}}},
      {"scale_factor",
       [](auto d, auto l) -> Result<nlohmann::json> {
         // This read gives a plain number, not JSON, so it is wrapped to fit the common signature
         // of the table.
         BV_ASSIGN_OR_RETURN(const double scale, geometry::scale_factor(d, main_page, l));
         return nlohmann::json(scale);
       },
       2.0},
  };
  for (const Case& c : cases) {
    for (const geometry::Label& label : {geometry::Label{}, geometry::Label{"main"}}) {
      SCOPED_TRACE(c.name + (label ? " with label" : " without label"));
      const Result<nlohmann::json> got = c.read(bar_and_summary(2.0), label);
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.answer);
    }
    SCOPED_TRACE(c.name + " of another window");
    // The window exists, so this is the ownership refusal and not a failed look-up.
    const Result<nlohmann::json> other = c.read(bar_and_summary(2.0), "summary");
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error(), "a page may only read its own window");
    SCOPED_TRACE(c.name + " when the desktop fails");
    auto failing = bar_and_summary(2.0);
    // Creating the windows has already counted as operations, so the next one is the read itself.
    // Its error must reach the page unchanged.
    failing->fail_call(failing->operation_count() + 1);
    const Result<nlohmann::json> failed = c.read(failing, std::nullopt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), pd::fake::failure_text);
  }
}

// No caller is passed, because monitors belong to no window. A monitor without a work area of its
// own reports its full area. Sizes are not divided by the scale: the second stays 1280 by 1024
// with a factor of 2.
TEST(plugin_window_geometry, lists_every_monitor_with_its_work_area_and_scale) {
  const Result<nlohmann::json> got = geometry::available_monitors(bar_and_summary());
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, nlohmann::json::parse(R"([
    {"name": "TEST", "position": {"x": 0, "y": 0}, "size": {"width": 1600, "height": 1000},
     "workArea": {"position": {"x": 0, "y": 30}, "size": {"width": 1600, "height": 970}},
     "scaleFactor": 1.0},
    {"name": "TEST", "position": {"x": 1600, "y": -200}, "size": {"width": 1280, "height": 1024},
     "workArea": {"position": {"x": 1600, "y": -200}, "size": {"width": 1280, "height": 1024}},
     "scaleFactor": 2.0}
  ])"));
}

TEST(plugin_window_geometry, moves_and_resizes_reach_the_windows_own_pages_only) {
  auto desktop = bar_and_summary();
  // Both pages listen to both events. Without that, the empty list for "summary" would prove
  // nothing.
  for (const std::string page : {"main", "summary"}) {
    desktop->page_listen(page, "window:moved");
    desktop->page_listen(page, "window:resized");
  }
  // Has to come before the changes below, since only changes after this call can be forwarded.
  geometry::forward_window_changes(*desktop, "main");
  ASSERT_TRUE(desktop->set_position("main", pd::PhysicalPosition{-40, 700}).has_value());
  desktop->simulate_window_change("main", pd::WindowChange::moved);
  // Given in logical units but told in physical ones; the two are equal here because the scale is
  // 1.
  ASSERT_TRUE(desktop->set_size("main", pd::LogicalSize{640, 600}).has_value());
  desktop->simulate_window_change("main", pd::WindowChange::resized);
  // Focus and scale changes are not told; nor are the summary window's moves.
  desktop->simulate_window_change("main", pd::WindowChange::focused);
  desktop->simulate_window_change("summary", pd::WindowChange::moved);
  // Lets queued work run before the events are read, so that a late, unwanted event would also
  // show up. The payloads are compared as text, which makes the key order count: `height` comes
  // before `width`.
  desktop->run_pending();
  const std::vector<pd::fake::PageEvent> told = {
      {"window:moved", R"({"x":-40,"y":700})"},
      {"window:resized", R"({"height":600,"width":640})"},
  };
  EXPECT_EQ(desktop->page_events("main"), told);
  EXPECT_EQ(desktop->page_events("summary"), std::vector<pd::fake::PageEvent>{});
}

}  // namespace
