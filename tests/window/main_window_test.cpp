/*
 * Exercises the main window's life on the fake desktop: the hidden boot build from the window
 * table, the set-up that follows, the rebuild, raising it, and bringing a lost window back on
 * screen. Boot tests usually build from main_entry() and then inspect the options the fake
 * received or its list of changes, where order matters. Error paths fail a chosen call, counted
 * across all operations including reads. The milestone test runs in a child process, because the
 * first reveal can happen only once per process.
 */
#include "window/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_context/context.h"
#include "support/files.h"
#include "window/startup_milestones.h"
#include "window/summary.h"
#include "window_fixture.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
using window_test::changes;
using window_test::make_desktop;
using window_test::monitor;
using window_test::page_window;

// The window table's entry for the assist bar, as the configuration defines it.
app_context::WindowDefinition main_entry() {
  // Tests copy this entry and alter one field to isolate that field's effect. Drag and drop is
  // left at the definition's default and has a test of its own.
  app_context::WindowDefinition entry;
  entry.label = "main";
  entry.url = "index.html";
  entry.title = "BrisVale";
  // Logical units, so the fake reports -64000 at scale 2. The position keeps the window off the
  // monitors even if something shows it early.
  entry.x = -32000;
  entry.y = -32000;
  entry.width = 640;
  entry.height = 64;
  entry.resizable = false;
  entry.visible = false;
  entry.focus = false;
  entry.transparent = true;
  entry.decorations = false;
  entry.shadow = false;
  entry.visible_on_all_workspaces = true;
  // Protection is on only for the boot phase; setup_main_window turns it off again.
  entry.content_protected = true;
  entry.skip_taskbar = true;
  entry.accept_first_mouse = true;
  return entry;
}

class MainWindowTest : public ::testing::Test {
 protected:
  // A 1920 by 1080 monitor at scale 2 (so logical and physical differ).
  std::unique_ptr<fake::FakeDesktop> desktop_ = make_desktop({monitor(0, 0, 3840, 2160, 2.0)}, 2.0);
};

// Checks both the options handed to the desktop layer and the state the fake derived from them. At
// scale 2 the logical -32000 becomes the physical -64000, so a mix-up of the two units would show.
TEST_F(MainWindowTest, the_boot_window_is_built_hidden_off_screen_from_the_table_entry) {
  ASSERT_TRUE(window::create_boot_main_window(*desktop_, {main_entry()}).has_value());
  const std::vector<pd::WindowOptions> created = desktop_->created_windows();
  ASSERT_EQ(created.size(), 1u);
  const pd::WindowOptions& o = created.front();
  EXPECT_EQ(o.label, "main");
  EXPECT_EQ(o.url, "brisvale-app://localhost/index.html");
  EXPECT_EQ(o.title, "BrisVale");
  EXPECT_EQ(o.position, (pd::LogicalPosition{-32000, -32000}));
  EXPECT_EQ(o.inner_size, (pd::LogicalSize{640, 64}));
  EXPECT_FALSE(o.visible);
  EXPECT_FALSE(o.resizable);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.transparent);
  EXPECT_TRUE(o.visible_on_all_workspaces);
  EXPECT_TRUE(o.skip_taskbar);
  EXPECT_TRUE(o.content_protected);
  EXPECT_FALSE(o.focus);
  EXPECT_FALSE(o.always_on_top);
  const std::optional<fake::FakeWindow> state = desktop_->window_state("main");
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->visible);
  EXPECT_EQ(state->outer_position, (pd::PhysicalPosition{-64000, -64000}));
}

// Called without a table, the build takes the application's own. Comparing it with a build from
// main_entry() keeps that helper in step with the real configuration, on which the other boot
// tests depend.
TEST_F(MainWindowTest, the_application_s_table_builds_the_same_window) {
  ASSERT_TRUE(window::create_boot_main_window(*desktop_).has_value());
  auto reference = make_desktop({monitor(0, 0, 3840, 2160, 2.0)}, 2.0);
  ASSERT_TRUE(window::create_boot_main_window(*reference, {main_entry()}).has_value());
  const pd::WindowOptions got = desktop_->created_windows().at(0);
  const pd::WindowOptions want = reference->created_windows().at(0);
  EXPECT_EQ(got.label, want.label);
  EXPECT_EQ(got.url, want.url);
  EXPECT_EQ(got.title, want.title);
  EXPECT_EQ(got.position, want.position);
  EXPECT_EQ(got.inner_size, want.inner_size);
  EXPECT_EQ(got.visible, want.visible);
  EXPECT_EQ(got.decorations, want.decorations);
  EXPECT_EQ(got.resizable, want.resizable);
  EXPECT_EQ(got.always_on_top, want.always_on_top);
  EXPECT_EQ(got.visible_on_all_workspaces, want.visible_on_all_workspaces);
  EXPECT_EQ(got.skip_taskbar, want.skip_taskbar);
  EXPECT_EQ(got.transparent, want.transparent);
  EXPECT_EQ(got.focus, want.focus);
  EXPECT_EQ(got.content_protected, want.content_protected);
  EXPECT_EQ(got.drag_drop_enabled, want.drag_drop_enabled);
}

TEST_F(MainWindowTest, the_entry_s_drag_and_drop_setting_reaches_the_window) {
  // Both values are tried because either one alone could pass by matching a default.
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    auto desktop = make_desktop({monitor(0, 0, 3840, 2160, 2.0)}, 2.0);
    app_context::WindowDefinition entry = main_entry();
    entry.drag_drop_enabled = enabled;
    ASSERT_TRUE(window::create_boot_main_window(*desktop, {entry}).has_value());
    EXPECT_EQ(desktop->created_windows().at(0).drag_drop_enabled, enabled);
  }
}

TEST_F(MainWindowTest, the_boot_build_uses_the_first_main_entry_or_fails) {
  app_context::WindowDefinition other = main_entry();
  other.label = "Main";
  app_context::WindowDefinition second = main_entry();
  second.title = "second";
  struct Case {
    std::string name;
    std::vector<app_context::WindowDefinition> table;
    std::optional<std::string> error;
    std::string title;
  };
  // Labels are compared with case, so `Main` is passed over. In the last row the title tells the
  // entries apart: `BrisVale` proves that the search skipped `Main` and stopped before `second`.
  const Case cases[] = {
      {"no entry at all", {}, "No main window in brisvale.conf.json", ""},
      {"only a differently cased label", {other}, "No main window in brisvale.conf.json", ""},
      {"the first of two main entries", {other, main_entry(), second}, std::nullopt, "BrisVale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto desktop = make_desktop({monitor(0, 0, 1920, 1080)});
    const Status built = window::create_boot_main_window(*desktop, c.table);
    ASSERT_EQ(built.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(built.error(), *c.error);
      // A refused table must be detected before any window is requested.
      EXPECT_TRUE(desktop->created_windows().empty());
    } else {
      EXPECT_EQ(desktop->created_windows().at(0).title, c.title);
    }
  }
}

TEST_F(MainWindowTest, a_failed_boot_build_returns_the_layer_s_error) {
  // The desktop is new, so operation 1 is the window creation itself.
  desktop_->fail_call(1);
  const Status built = window::create_boot_main_window(*desktop_, {main_entry()});
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), fake::failure_text);
  // The failed attempt must leave nothing behind under the label, or the retry below would be
  // refused as a duplicate.
  EXPECT_FALSE(desktop_->window_state("main").has_value());
  // A second main window is refused by the layer.
  ASSERT_TRUE(window::create_boot_main_window(*desktop_, {main_entry()}).has_value());
  const Status again = window::create_boot_main_window(*desktop_, {main_entry()});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "a window labelled `main` already exists");
}

TEST_F(MainWindowTest, set_up_clears_the_boot_protection_and_hides_main) {
  ASSERT_TRUE(window::create_boot_main_window(*desktop_, {main_entry()}).has_value());
  // The boot window starts hidden; showing it first makes the later hide observable.
  ASSERT_TRUE(desktop_->show("main").has_value());
  ASSERT_TRUE(window::setup_main_window(*desktop_).has_value());
  const std::optional<fake::FakeWindow> state = desktop_->window_state("main");
  EXPECT_FALSE(state->visible);
  EXPECT_FALSE(state->content_protected);
  // The order is part of the check: protection is cleared before the window is hidden, so an error
  // in the first step leaves the window as it was.
  EXPECT_EQ(changes(*desktop_, "main"),
            (std::vector<std::string>{"create_window brisvale-app://localhost/index.html", "show",
                                      "set_content_protected false", "hide"}));
}

TEST_F(MainWindowTest, set_up_without_main_hides_another_page_window_or_fails) {
  pd::WindowOptions plain;  // a window without a page does not count
  plain.label = "plain";
  ASSERT_TRUE(desktop_->create_window(plain).has_value());
  // The only window has no page, so set-up finds nothing to hide, reports that, and leaves the
  // plain window visible.
  const Status none = window::setup_main_window(*desktop_);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "No window found");
  EXPECT_TRUE(desktop_->window_state("plain")->visible);

  // Once a window with a page exists, it stands in for the missing `main`, and the plain one is
  // still left alone.
  ASSERT_TRUE(desktop_->create_window(page_window("summary")).has_value());
  ASSERT_TRUE(window::setup_main_window(*desktop_).has_value());
  EXPECT_FALSE(desktop_->window_state("summary")->visible);
  EXPECT_TRUE(desktop_->window_state("plain")->visible);
}

TEST_F(MainWindowTest, a_failed_protection_change_stops_set_up_before_hiding) {
  ASSERT_TRUE(window::create_boot_main_window(*desktop_, {main_entry()}).has_value());
  ASSERT_TRUE(desktop_->show("main").has_value());
  pd::WindowOptions browser = page_window("lumivar-web-host");
  ASSERT_TRUE(desktop_->create_window(browser).has_value());
  // The browser window's change comes first and may fail without consequence;
  // then "main" fails.
  desktop_->fail_call(desktop_->operation_count() + 1);
  const Status browser_failed = window::setup_main_window(*desktop_);
  EXPECT_TRUE(browser_failed.has_value());

  // The previous set-up succeeded and hid `main`, so it is shown again. This has to come before
  // operation_count() is read, since the show is itself counted; offset 2 then lands on the
  // protection change for `main`, after the browser window's.
  ASSERT_TRUE(desktop_->show("main").has_value());
  desktop_->fail_call(desktop_->operation_count() + 2);
  const Status main_failed = window::setup_main_window(*desktop_);
  ASSERT_FALSE(main_failed.has_value());
  EXPECT_EQ(main_failed.error(), "Failed to update detectability for window 'main': fake failure");
  // Still visible because the error returned before the hide was requested.
  EXPECT_TRUE(desktop_->window_state("main")->visible);
}

TEST_F(MainWindowTest, the_rebuilt_main_window_is_hidden_off_screen_and_out_of_the_task_list) {
  // The flag is passed straight through to the new window, while the other options stay the same
  // for both values.
  for (const bool on_top : {false, true}) {
    SCOPED_TRACE(on_top);
    auto desktop = make_desktop({monitor(0, 0, 1920, 1080)});
    ASSERT_TRUE(window::create_main_window(*desktop, on_top).has_value());
    const pd::WindowOptions o = desktop->created_windows().at(0);
    EXPECT_EQ(o.label, "main");
    EXPECT_EQ(o.url, "brisvale-app://localhost/");
    EXPECT_EQ(o.position, (pd::LogicalPosition{-32000, -32000}));
    EXPECT_EQ(o.inner_size, (pd::LogicalSize{640, 64}));
    EXPECT_FALSE(o.visible);
    EXPECT_FALSE(o.decorations);
    EXPECT_TRUE(o.transparent);
    EXPECT_FALSE(o.focus);
    EXPECT_TRUE(o.skip_taskbar);
    EXPECT_TRUE(o.visible_on_all_workspaces);
    // Unlike the boot window, a rebuilt one starts without protection, since no set-up step is run
    // here to clear it.
    EXPECT_FALSE(o.content_protected);
    EXPECT_EQ(o.always_on_top, on_top);
  }
}

TEST_F(MainWindowTest, bring_to_front_never_clears_always_on_top) {
  ASSERT_TRUE(desktop_->create_window(page_window("w")).has_value());
  // Hidden first, so that being visible at the end can only come from bring_to_front.
  ASSERT_TRUE(desktop_->hide("w").has_value());
  window::bring_to_front(*desktop_, "w", true);
  EXPECT_TRUE(desktop_->window_state("w")->always_on_top);
  // False means leave the setting alone, not switch it off. The second call therefore adds just
  // `show` and `set_focus` to the changes below, and the window stays on top from the first call.
  window::bring_to_front(*desktop_, "w", false);
  const fake::FakeWindow state = *desktop_->window_state("w");
  EXPECT_TRUE(state.always_on_top);
  EXPECT_TRUE(state.visible);
  EXPECT_TRUE(state.focused);
  EXPECT_EQ(
      changes(*desktop_, "w"),
      (std::vector<std::string>{"create_window brisvale-app://localhost/index.html", "hide", "show",
                                "set_focus", "set_always_on_top true", "show", "set_focus"}));
  // Every request's failure is ignored.
  desktop_->fail_call(desktop_->operation_count() + 1, fake::FailMode::from_then_on);
  // There is no result to check: these calls only have to return, first with every request failing
  // and then with a label that has no window.
  window::bring_to_front(*desktop_, "w", true);
  window::bring_to_front(*desktop_, "gone", true);
}

// The two monitors cover x 0 to 4479 without a gap, the second starting at 1920. Each test begins
// with an unprotected 640 by 64 window parked at -32000,-32000 and moves it with place().
class OnScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window::create_main_window(*desktop_, false).has_value()); }
  void place(pd::PhysicalPosition at) {
    ASSERT_TRUE(desktop_->set_position("main", at).has_value());
  }
  std::unique_ptr<fake::FakeDesktop> desktop_ =
      make_desktop({monitor(0, 0, 1920, 1080), monitor(1920, 0, 2560, 1440)});
};

TEST_F(OnScreenTest, a_window_on_a_screen_is_left_alone) {
  place({2000, 300});
  const std::size_t before = changes(*desktop_, "main").size();
  ASSERT_TRUE(window::ensure_main_window_on_screen(*desktop_, "main").has_value());
  // Comparing the number of changes also catches a request that sets the same size or position
  // again, which the final state would not reveal.
  EXPECT_EQ(changes(*desktop_, "main").size(), before);
  EXPECT_EQ(desktop_->window_state("main")->outer_position, (pd::PhysicalPosition{2000, 300}));
}

TEST_F(OnScreenTest, a_lost_window_gets_the_bar_size_at_the_top_centre) {
  struct Case {
    std::string name;
    pd::PhysicalPosition at;
  };
  // Row two is lost although just one pixel row lies above the monitor. In row three, 4480 is 1920
  // + 2560, the first column past the second monitor.
  const Case cases[] = {
      {"parked", {-32000, -32000}},
      {"one pixel above the top", {100, -1}},
      {"right of every monitor", {4480, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.at);
    ASSERT_TRUE(window::ensure_main_window_on_screen(*desktop_, "main").has_value());
    const fake::FakeWindow state = *desktop_->window_state("main");
    // The window comes back on the first monitor wherever it was lost. The new width sets the
    // centre: (1920 - 600) / 2 = 660.
    EXPECT_EQ(state.inner_size, (pd::PhysicalSize{600, 54}));
    EXPECT_EQ(state.outer_position, (pd::PhysicalPosition{660, 54}));
  }
}

// With no monitor there is nothing to centre on, so the position stays as it was, yet the bar size
// is still applied.
TEST_F(OnScreenTest, without_monitors_the_window_is_resized_but_not_moved) {
  desktop_->set_monitors({});
  place({100, 100});
  ASSERT_TRUE(window::ensure_main_window_on_screen(*desktop_, "main").has_value());
  EXPECT_EQ(desktop_->window_state("main")->inner_size, (pd::PhysicalSize{600, 54}));
  EXPECT_EQ(desktop_->window_state("main")->outer_position, (pd::PhysicalPosition{100, 100}));
}

TEST_F(OnScreenTest, read_failures_are_returned_and_a_failed_resize_is_ignored) {
  place({-32000, -32000});
  // The call's operations: 1 = outer_position, 2 = outer_size, 3 = monitors,
  // 4 = set_size, then the placement's own.
  for (std::size_t nth : {1u, 2u, 3u}) {
    SCOPED_TRACE(nth);
    // Each of these reads comes before any change, so a failure leaves the window parked and the
    // next round starts from the same state.
    desktop_->fail_call(desktop_->operation_count() + nth);
    const Status checked = window::ensure_main_window_on_screen(*desktop_, "main");
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), fake::failure_text);
  }
  desktop_->fail_call(desktop_->operation_count() + 4);
  ASSERT_TRUE(window::ensure_main_window_on_screen(*desktop_, "main").has_value());
  EXPECT_EQ(desktop_->window_state("main")->inner_size, (pd::PhysicalSize{640, 64}));
  // The refused resize leaves the width at 640, and the centring uses that actual width: (1920 -
  // 640) / 2 = 640, not the 660 that a 600 wide bar would get.
  EXPECT_EQ(desktop_->window_state("main")->outer_position, (pd::PhysicalPosition{640, 54}));
}

// Runs in a child process (the first reveal is once per process); the child
// counts the milestones its hook hears and exits 0 when each came once.
TEST(window_milestones, the_boot_build_and_the_first_reveal_are_reached_once) {
  // In this style GoogleTest starts the test binary afresh for the child, so a summary reveal made
  // by an earlier test cannot have used up the first one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each check has its own exit code, so the status GoogleTest prints names the step that failed:
  // 2 and 3 for the failed build, 4 for the good build, 5 and 6 for the final counts.
  const auto child = [] {
    using window::startup_milestones::Milestone;
    std::mutex mutex;
    std::map<Milestone, int> heard;
    // The hook holds references to the locals above, so it must be cleared while they still exist.
    // The lock keeps the counts right if milestones are reported from different threads.
    window::startup_milestones::set_hook([&](Milestone milestone) {
      std::lock_guard lock(mutex);
      ++heard[milestone];
    });
    auto desktop = make_desktop({monitor(0, 0, 1920, 1080)});
    // A failed build reaches nothing.
    if (window::create_boot_main_window(*desktop, {}).has_value()) std::exit(2);
    if (heard[Milestone::assist_bar_built] != 0) std::exit(3);
    if (!window::create_boot_main_window(*desktop, {main_entry()}).has_value()) std::exit(4);
    // Two reveals in a row: the second must not report the milestone again, so the count has to
    // stay at 1.
    window::reveal_summary_window(*desktop);
    window::reveal_summary_window(*desktop);
    window::startup_milestones::set_hook(nullptr);
    if (heard[Milestone::assist_bar_built] != 1) std::exit(5);
    if (heard[Milestone::first_summary_reveal] != 1) std::exit(6);
    std::exit(0);
  };
  // The statement runs only in the child; the parent just checks the exit status, so its own hook
  // and first reveal are untouched.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
