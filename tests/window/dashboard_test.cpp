/*
 * Checks how the dashboard window is built, placed, toggled and opened, and how a route reaches
 * the summary window, all on a fake desktop that records what is asked of it. Toggles act
 * directly, while the open calls start tasks through a TestLinks, which supplies scripted sign-in
 * answers and counts the tasks that have ended. A test therefore starts a task, pumps the main
 * loop with wait_for_tasks, and only then reads window state or recorded operations. Cases that
 * need a fresh desktop replace the fixture's one before they make links, because the links are
 * tied to the desktop they are given.
 */
#include "window/dashboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "links_fixture.h"
#include "window/summary.h"
#include "window_fixture.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
using namespace std::chrono_literals;
using window_test::monitor;
using window_test::TestLinks;
using window_test::with_work_area;

class DashboardTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime_.start(); }
  // Runs on whichever desktop the test ended with, since several tests replace it. The pump then
  // runs what is still queued for the main loop.
  void TearDown() override {
    window::summary::sync(*desktop_, false);
    desktop_->run_pending();
  }

  // Replaces any earlier links and starts a new count of finished tasks, so call it after changing
  // desktop_. A reference from an earlier call must not be relied on afterwards. Without an
  // argument the script holds one signed-in answer.
  TestLinks& links(std::vector<Result<bool>> answers = {true}) {
    links_.emplace(runtime_, *desktop_, std::move(answers), true);
    return *links_;
  }

  // Pumps the main loop until `n` tasks started through the links have ended.
  void wait_for_tasks(int n) {
    // The count runs from the last links() call, not from the last wait, so a test waits for 1 and
    // later for 2. A failed ASSERT here leaves only this helper, and the test itself goes on.
    ASSERT_TRUE(desktop_->run_until([&] { return links_->finished->load() >= n; },
                                    window_test::must_happen_within));
  }

  // Each call takes a new snapshot, empty when no window has that label, so call it again after
  // every step.
  std::optional<fake::FakeWindow> state(const std::string& label) const {
    return desktop_->window_state(label);
  }

  // The route events emitted so far, as "name payload".
  std::vector<std::string> route_events() const {
    std::vector<std::string> out;
    for (const fake::Operation& o : desktop_->operations()) {
      // The space at the end of the prefix keeps out events whose names merely begin the same way.
      if (o.kind == "emit" && o.detail.starts_with("open-dashboard-dialog-route ")) {
        out.push_back(o.detail);
      }
    }
    return out;
  }

  // Counts builds, not windows in place, so 1 after several toggles shows that the window was
  // reused.
  std::size_t builds_of(const std::string& label) const {
    std::size_t n = 0;
    for (const pd::WindowOptions& o : desktop_->created_windows()) n += o.label == label;
    return n;
  }

  // A primary monitor whose work area leaves 40 pixels at the top.
  std::shared_ptr<fake::FakeDesktop> desktop_ =
      std::shared_ptr<fake::FakeDesktop>(window_test::make_desktop(
          {with_work_area(monitor(0, 0, 1920, 1080), {{0, 40}, {1920, 1040}})}));
  // Members are destroyed in reverse order: the links first, then the runtime, and the fixture's
  // hold on the desktop last.
  core::async::Runtime runtime_{{.threads = 2}};
  std::optional<TestLinks> links_;
};

// The position follows from the fixture's work area: x is (1920 - 1200) / 2 = 360, and y is 40 +
// (1040 - 800) / 2 = 160.
TEST_F(DashboardTest, the_dashboard_is_built_visible_and_centred) {
  ASSERT_TRUE(window::dashboard::create_dashboard_window(*desktop_).has_value());
  const pd::WindowOptions o = desktop_->created_windows().at(0);
  EXPECT_EQ(o.label, "dashboard");
  EXPECT_EQ(o.url, "brisvale-app://localhost/");
  EXPECT_EQ(o.title, "BrisVale - Dashboard");
  EXPECT_TRUE(o.decorations);
  EXPECT_TRUE(o.visible);
  EXPECT_TRUE(o.resizable);
  EXPECT_FALSE(o.always_on_top);
  EXPECT_FALSE(o.content_protected);
  EXPECT_EQ(o.inner_size, (pd::LogicalSize{1200, 800}));
  EXPECT_EQ(o.min_inner_size, (pd::LogicalSize{800, 600}));
  EXPECT_EQ(o.position, (pd::LogicalPosition{360, 160}));
  EXPECT_FALSE(o.background_color.has_value());
}

TEST(dashboard_placement, centred_in_the_primary_monitor_s_work_area) {
  struct Case {
    std::string name;
    std::vector<pd::Monitor> monitors;
    std::optional<pd::LogicalPosition> position;
  };
  // Sizes are turned into logical points before centring: 3840 x 2160 at scale 2 is 1920 x 1080,
  // hence the same (360, 140) as the first case. Where the window is larger than the work area,
  // the negative margin (1024 - 1200) is not used and the area's own corner is taken.
  const Case cases[] = {
      {"room all round", {monitor(0, 0, 1920, 1080)}, pd::LogicalPosition{360, 140}},
      {"the primary monitor right of another",
       {monitor(0, 0, 1280, 1024), monitor(1280, 0, 2560, 1440, 1.0, true)},
       pd::LogicalPosition{1280 + 680, 320}},
      {"at scale 2, in logical points",
       {monitor(0, 0, 3840, 2160, 2.0)},
       pd::LogicalPosition{360, 140}},
      {"a work area smaller than the window: its top-left corner",
       {with_work_area(monitor(0, 0, 1024, 768), {{0, 30}, {1024, 738}})},
       pd::LogicalPosition{0, 30}},
      {"no monitor: the window system places it", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto desktop = window_test::make_desktop(c.monitors);
    ASSERT_TRUE(window::dashboard::create_dashboard_window(*desktop).has_value());
    EXPECT_EQ(desktop->created_windows().at(0).position, c.position);
  }
}

// The first toggle has nothing to show and builds the window, the second hides it, and the third
// brings that same window back, on top again.
TEST_F(DashboardTest, toggling_twice_shows_then_hides_the_same_window) {
  ASSERT_TRUE(window::dashboard::toggle_dashboard(*desktop_).has_value());
  ASSERT_TRUE(state("dashboard").has_value());
  EXPECT_TRUE(state("dashboard")->visible);
  EXPECT_TRUE(state("dashboard")->focused);
  EXPECT_TRUE(state("dashboard")->always_on_top);

  ASSERT_TRUE(window::dashboard::toggle_dashboard(*desktop_).has_value());
  EXPECT_FALSE(state("dashboard")->visible);

  ASSERT_TRUE(window::dashboard::toggle_dashboard(*desktop_).has_value());
  EXPECT_TRUE(state("dashboard")->visible);
  EXPECT_TRUE(state("dashboard")->always_on_top);
  EXPECT_EQ(builds_of("dashboard"), 1u);
  // Built on the main thread directly: nothing was left queued for the loop.
  EXPECT_EQ(desktop_->operations().at(0).kind, "monitors");
  EXPECT_EQ(desktop_->operations().at(1).kind, "create_window");
}

TEST_F(DashboardTest, toggle_failures_are_answered) {
  struct Case {
    std::string name;
    bool exists;
    bool visible;
    std::string error;
  };
  const Case cases[] = {
      {"the build fails", false, false, "Failed to create dashboard window: fake failure"},
      {"the hide fails", true, true, "Failed to hide dashboard window: fake failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh desktop per case also drops the earlier case's failure setting, which would
    // otherwise go on failing calls.
    desktop_ = std::shared_ptr<fake::FakeDesktop>(fake::create({}));
    if (c.exists) {
      ASSERT_TRUE(window::dashboard::toggle_dashboard(*desktop_).has_value());
    }
    // The build comes after the monitor read; the hide is the first request.
    desktop_->fail_call(desktop_->operation_count() + (c.exists ? 1 : 2),
                        fake::FailMode::from_then_on);
    const Status toggled = window::dashboard::toggle_dashboard(*desktop_);
    ASSERT_FALSE(toggled.has_value());
    EXPECT_EQ(toggled.error(), c.error);
    // A failed build leaves no window behind, and a failed hide leaves the window as it was, still
    // visible.
    EXPECT_EQ(state("dashboard").has_value(), c.exists);
    if (c.exists) {
      EXPECT_EQ(state("dashboard")->visible, c.visible);
    }
  }
}

TEST_F(DashboardTest, open_needs_a_signed_in_user) {
  struct Case {
    std::string name;
    Result<bool> answer;
    bool shown;
  };
  const Case cases[] = {
      {"signed in", true, true},
      {"nobody signed in", false, false},
      {"the check fails", error("Session expired. Please sign in again."), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::shared_ptr<fake::FakeDesktop>(fake::create({}));
    TestLinks& l = links({c.answer});
    window::dashboard::open_dashboard(desktop_, l.links);
    wait_for_tasks(1);
    // One check per opening, with no retry even when it fails.
    EXPECT_EQ(l.script->calls(), 1);
    EXPECT_EQ(state("dashboard").has_value(), c.shown);
    if (c.shown) {
      EXPECT_TRUE(state("dashboard")->visible);
      EXPECT_TRUE(state("dashboard")->always_on_top);
    } else {
      // The sign-in check comes before any request to the desktop, so a refusal must leave the
      // record empty.
      EXPECT_TRUE(desktop_->operations().empty());
    }
  }
}

TEST_F(DashboardTest, open_brings_back_a_hidden_dashboard_without_rebuilding_it) {
  // Two toggles leave a dashboard that is built but hidden. Clearing its on-top flag then means
  // that only the opening can have set it again.
  ASSERT_TRUE(window::dashboard::toggle_dashboard(*desktop_).has_value());
  ASSERT_TRUE(window::dashboard::toggle_dashboard(*desktop_).has_value());
  ASSERT_TRUE(desktop_->set_always_on_top("dashboard", false).has_value());
  TestLinks& l = links();
  window::dashboard::open_dashboard(desktop_, l.links);
  wait_for_tasks(1);
  EXPECT_TRUE(state("dashboard")->visible);
  EXPECT_TRUE(state("dashboard")->focused);
  EXPECT_TRUE(state("dashboard")->always_on_top);
  EXPECT_EQ(builds_of("dashboard"), 1u);
}

TEST_F(DashboardTest, a_route_to_an_existing_summary_window_is_sent_at_once) {
  ASSERT_TRUE(window::summary::create(*desktop_).has_value());
  ASSERT_TRUE(window::dashboard::toggle_dashboard(*desktop_).has_value());
  TestLinks& l = links();
  // The quotes in the route show that the payload is sent as a JSON string: they must arrive
  // escaped.
  window::dashboard::open_dashboard_to(desktop_, "settings/\"mcp\"", l.links);
  wait_for_tasks(1);
  // The dashboard was visible before the call, so routing to the summary window must have hidden
  // it.
  EXPECT_FALSE(state("dashboard")->visible);
  // The position checked below is x = (1920 - 1100) / 2 = 410 and y = 40 + (1040 - 700) / 2 = 210.
  const fake::FakeWindow summary = state("summary").value();
  EXPECT_TRUE(summary.visible);
  EXPECT_TRUE(summary.focused);
  EXPECT_FALSE(summary.always_on_top);
  // 1100 by 700 (frameless) centred in the work area.
  EXPECT_EQ(summary.outer_position, (pd::PhysicalPosition{410, 210}));
  EXPECT_EQ(route_events(),
            std::vector<std::string>{R"(open-dashboard-dialog-route "settings/\"mcp\"")"});
  EXPECT_TRUE(l.timer->requested().empty());
}

// A new summary window takes two tasks: one builds and shows it, the other waits and then sends
// the route. The test releases the timer itself, so the 600 ms are asked for but not spent.
TEST_F(DashboardTest, a_route_to_a_new_summary_window_waits_600_ms) {
  TestLinks& l = links();
  window::dashboard::open_dashboard_to(desktop_, "/dialog/about", l.links);
  // The first task ends once the summary window is up; the route then waits.
  wait_for_tasks(1);
  ASSERT_TRUE(state("summary").has_value());
  EXPECT_TRUE(state("summary")->visible);
  EXPECT_TRUE(state("summary")->focused);
  // The second task may not have reached its wait when the first ends, so the loop is pumped until
  // the timer has a waiter.
  ASSERT_TRUE(desktop_->run_until([&] { return l.timer->waiting() == 1; },
                                  window_test::must_happen_within));
  EXPECT_EQ(l.timer->requested(), (std::vector<std::chrono::milliseconds>{600ms}));
  EXPECT_TRUE(route_events().empty());

  l.timer->release();
  wait_for_tasks(2);
  EXPECT_EQ(route_events(),
            std::vector<std::string>{R"(open-dashboard-dialog-route "/dialog/about")"});
  EXPECT_EQ(builds_of("summary"), 1u);
  // The route goes to the summary window alone, and no dashboard is built for it.
  EXPECT_FALSE(state("dashboard").has_value());
}

TEST_F(DashboardTest, a_route_needs_a_signed_in_user_and_a_summary_window) {
  struct Case {
    std::string name;
    Result<bool> answer;
    bool fail_build;
  };
  const Case cases[] = {
      {"nobody signed in", false, false},
      {"the check fails", error("offline"), false},
      {"the summary window cannot be built", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::shared_ptr<fake::FakeDesktop>(fake::create({}));
    TestLinks& l = links({c.answer});
    // The build is the second call, after the monitor read for its minimum size.
    if (c.fail_build) desktop_->fail_call(2);
    window::dashboard::open_dashboard_to(desktop_, "/x", l.links);
    wait_for_tasks(1);
    // One more pump runs anything the task left queued, so that the checks for absence below do
    // not pass merely by being early.
    desktop_->run_pending();
    EXPECT_FALSE(state("summary").has_value());
    EXPECT_TRUE(route_events().empty());
    EXPECT_TRUE(l.timer->requested().empty());
  }
}

}  // namespace
