#include "window/summary.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "window/main_window.h"
#include "window_fixture.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
using namespace std::chrono_literals;
using window::summary::Dimensions;
using window_test::changes;
using window_test::make_desktop;
using window_test::monitor;
using window_test::page_window;
using window_test::with_work_area;

// Bounds waits for work that must happen; the loop returns as soon as it has.
constexpr auto must_happen_within = 30s;

TEST(summary_dimensions, fit_the_work_area_of_the_monitor) {
  struct Case {
    std::string name;
    std::optional<pd::Monitor> monitor;
    Dimensions dimensions;
  };
  const pd::Monitor big = with_work_area(monitor(0, 0, 2880, 1800, 2.0), {{0, 50}, {2880, 1750}});
  const Case cases[] = {
      {"a large monitor at scale 2 gives the largest size", big, {{1100, 700}, {480, 360}}},
      {"a 1024 by 640 work area", monitor(0, 0, 1024, 640), {{992, 592}, {480, 360}}},
      {"a 400 by 300 work area", monitor(0, 0, 400, 300), {{368, 252}, {368, 252}}},
      {"1280 by 700 pixels at scale 2", monitor(0, 0, 1280, 700, 2.0), {{608, 302}, {480, 302}}},
      {"scale 0 counts as 1", monitor(0, 0, 1024, 640, 0.0), {{992, 592}, {480, 360}}},
      {"a non-finite scale counts as 1",
       monitor(0, 0, 1024, 640, std::nan("")),
       {{992, 592}, {480, 360}}},
      {"a work area smaller than the margins keeps 1 by 1",
       monitor(0, 0, 20, 30),
       {{1, 1}, {1, 1}}},
      {"only the work area counts, not the monitor",
       with_work_area(monitor(0, 0, 1920, 1080), {{0, 0}, {1000, 600}}),
       {{968, 552}, {480, 360}}},
      {"no monitor", std::nullopt, {{1100, 700}, {480, 360}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window::summary::dimensions_for(c.monitor), c.dimensions);
  }
}

class SummaryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    window::summary::sync(*desktop_, false);
    desktop_->run_pending();
  }

  // Runs the main loop until `done` holds; fails the test when it never does.
  void pump_until(const std::function<bool()>& done) {
    ASSERT_TRUE(desktop_->run_until(done, must_happen_within));
  }

  // Whether the builder thread has finished with the window: its last request is
  // the focus of bring_to_front.
  bool presented() const {
    for (const fake::Operation& o : desktop_->operations()) {
      if (o.label == "summary" && o.kind == "set_focus") return true;
    }
    return false;
  }

  fake::FakeWindow summary() const {
    const std::optional<fake::FakeWindow> state = desktop_->window_state("summary");
    EXPECT_TRUE(state.has_value());
    return state.value_or(fake::FakeWindow{});
  }

  // The default fake display: 1920 by 1080 with a work area of (0, 32) 1920 by 1048.
  std::unique_ptr<fake::FakeDesktop> desktop_ = fake::create({});
  // Where a 1100 by 700 summary window (frameless) is centred.
  const pd::PhysicalPosition centred{410, 206};
  const pd::PhysicalPosition parked{-32000, -32000};
};

TEST_F(SummaryTest, create_builds_the_window_hidden_sized_and_centred) {
  ASSERT_TRUE(window::summary::create(*desktop_).has_value());
  const pd::WindowOptions o = desktop_->created_windows().at(0);
  EXPECT_EQ(o.label, "summary");
  EXPECT_EQ(o.url, "brisvale-app://localhost/");
  EXPECT_EQ(o.title, "BrisVale");
  EXPECT_FALSE(o.decorations);
  EXPECT_FALSE(o.resizable);
  EXPECT_FALSE(o.visible);
  EXPECT_FALSE(o.content_protected);
  EXPECT_EQ(o.min_inner_size, (pd::LogicalSize{480, 360}));
  EXPECT_EQ(o.background_color, (pd::Rgba{217, 238, 80, 255}));
  const fake::FakeWindow state = summary();
  EXPECT_FALSE(state.visible);
  EXPECT_EQ(state.inner_size, (pd::PhysicalSize{1100, 700}));
  EXPECT_EQ(state.outer_position, centred);

  const Status again = window::summary::create(*desktop_);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "a window labelled `summary` already exists");
}

TEST_F(SummaryTest, create_sizes_the_window_to_a_small_monitor) {
  desktop_->set_monitors({monitor(0, 0, 1024, 640)});
  ASSERT_TRUE(window::summary::create(*desktop_).has_value());
  EXPECT_EQ(summary().inner_size, (pd::PhysicalSize{992, 592}));
  EXPECT_EQ(summary().outer_position, (pd::PhysicalPosition{16, 24}));
  // On a monitor smaller than the minimum, the minimum shrinks with it.
  desktop_ = fake::create({});
  desktop_->set_monitors({monitor(0, 0, 400, 300)});
  ASSERT_TRUE(window::summary::create(*desktop_).has_value());
  EXPECT_EQ(desktop_->created_windows().at(0).min_inner_size, (pd::LogicalSize{368, 252}));
  EXPECT_EQ(summary().inner_size, (pd::PhysicalSize{368, 252}));
}

TEST_F(SummaryTest, a_failed_build_returns_the_layer_s_error) {
  // Call 1 reads the monitors for the minimum size; call 2 builds the window.
  desktop_->fail_call(2);
  const Status built = window::summary::create(*desktop_);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), fake::failure_text);
  EXPECT_FALSE(desktop_->window_state("summary").has_value());
}

TEST_F(SummaryTest, opening_builds_the_missing_window_on_a_thread_and_shows_it) {
  using Open = Status (*)(pd::Desktop&, bool);
  for (const Open open : {Open{&window::open_summary_window}, Open{&window::show_summary_window}}) {
    desktop_ = fake::create({});
    ASSERT_TRUE(open(*desktop_, false).has_value());
    pump_until([&] { return presented(); });
    const fake::FakeWindow state = summary();
    EXPECT_TRUE(state.visible);
    EXPECT_TRUE(state.focused);
    EXPECT_FALSE(state.always_on_top);
    EXPECT_EQ(state.outer_position, centred);
  }
}

TEST_F(SummaryTest, opening_an_existing_window_shows_it_centred_at_once) {
  ASSERT_TRUE(window::summary::create(*desktop_).has_value());
  ASSERT_TRUE(desktop_->set_position("summary", pd::PhysicalPosition{5, 5}).has_value());
  ASSERT_TRUE(window::open_summary_window(*desktop_, false).has_value());
  EXPECT_TRUE(summary().visible);
  EXPECT_EQ(summary().outer_position, centred);
  EXPECT_EQ(desktop_->created_windows().size(), 1u);
}

TEST_F(SummaryTest, while_capturing_only_a_forced_open_shows_the_window) {
  using Open = Status (*)(pd::Desktop&, bool);
  for (const Open open : {Open{&window::open_summary_window}, Open{&window::show_summary_window}}) {
    desktop_ = fake::create({});
    ASSERT_TRUE(window::summary::create(*desktop_).has_value());
    window::summary::sync(*desktop_, true);
    ASSERT_TRUE(open(*desktop_, false).has_value());
    EXPECT_FALSE(summary().visible);
    EXPECT_EQ(summary().outer_position, parked);
    ASSERT_TRUE(open(*desktop_, true).has_value());
    EXPECT_TRUE(summary().visible);
    EXPECT_EQ(summary().outer_position, centred);
    EXPECT_TRUE(window::summary::meeting_capturing());
    window::summary::sync(*desktop_, false);
  }
}

TEST_F(SummaryTest, while_capturing_an_unforced_open_builds_nothing) {
  window::summary::sync(*desktop_, true);
  ASSERT_TRUE(window::open_summary_window(*desktop_, false).has_value());
  desktop_->run_pending();
  EXPECT_TRUE(desktop_->created_windows().empty());
  // Forced, the window is built and shown even during the capture.
  ASSERT_TRUE(window::open_summary_window(*desktop_, true).has_value());
  pump_until([&] { return presented(); });
  EXPECT_TRUE(summary().visible);
}

TEST_F(SummaryTest, capture_parks_the_window_and_its_end_brings_it_back) {
  ASSERT_TRUE(window::summary::create(*desktop_).has_value());
  window::bring_to_front(*desktop_, "summary", false);
  window::summary::sync(*desktop_, true);
  EXPECT_TRUE(window::summary::meeting_capturing());
  EXPECT_FALSE(summary().visible);
  EXPECT_EQ(summary().outer_position, parked);
  window::summary::sync(*desktop_, false);
  EXPECT_FALSE(window::summary::meeting_capturing());
  EXPECT_TRUE(summary().visible);
  EXPECT_EQ(summary().outer_position, centred);
}

TEST_F(SummaryTest, capture_without_a_summary_window_only_sets_the_flag) {
  window::summary::sync(*desktop_, true);
  EXPECT_TRUE(window::summary::meeting_capturing());
  window::summary::hide_for_meeting(*desktop_);
  EXPECT_TRUE(desktop_->operations().empty());
  window::summary::sync(*desktop_, false);
  EXPECT_FALSE(window::summary::meeting_capturing());
  EXPECT_TRUE(desktop_->created_windows().empty());
}

TEST_F(SummaryTest, failed_window_requests_are_ignored) {
  ASSERT_TRUE(window::summary::create(*desktop_).has_value());
  desktop_->fail_call(desktop_->operation_count() + 1, fake::FailMode::from_then_on);
  window::summary::sync(*desktop_, true);
  window::summary::sync(*desktop_, false);
  window::summary::show_centered(*desktop_);
  window::reveal_summary_window(*desktop_);
  EXPECT_TRUE(window::open_summary_window(*desktop_, true).has_value());
  EXPECT_FALSE(summary().visible);
}

TEST_F(SummaryTest, the_reveal_shows_the_window_where_it_is_unless_the_assist_bar_is_up) {
  ASSERT_TRUE(window::summary::create(*desktop_).has_value());
  window::summary::hide_for_meeting(*desktop_);

  ASSERT_TRUE(desktop_->create_window(page_window("main")).has_value());
  window::reveal_summary_window(*desktop_);
  EXPECT_FALSE(summary().visible);

  ASSERT_TRUE(desktop_->hide("main").has_value());
  window::reveal_summary_window(*desktop_);
  EXPECT_TRUE(summary().visible);
  EXPECT_TRUE(summary().focused);
  EXPECT_EQ(summary().outer_position, parked);
  EXPECT_EQ(summary().inner_size, (pd::PhysicalSize{1100, 700}));
}

TEST_F(SummaryTest, the_reveal_without_a_summary_window_shows_nothing) {
  window::reveal_summary_window(*desktop_);
  EXPECT_TRUE(desktop_->operations().empty());
}

TEST_F(SummaryTest, sign_out_ends_the_capture_and_brings_back_a_hidden_window) {
  struct Case {
    std::string name;
    bool has_window;
    bool capturing;
    bool visible;
    bool shown_centred_after;
  };
  const Case cases[] = {
      {"capturing with the window parked", true, true, false, true},
      {"not capturing, window hidden", true, false, false, true},
      {"not capturing, window visible elsewhere", true, false, true, false},
      {"capturing without a window", false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = fake::create({});
    if (c.has_window) {
      ASSERT_TRUE(window::summary::create(*desktop_).has_value());
      if (c.visible) window::bring_to_front(*desktop_, "summary", false);
      ASSERT_TRUE(desktop_->set_position("summary", pd::PhysicalPosition{7, 7}).has_value());
    }
    if (c.capturing) window::summary::sync(*desktop_, true);
    window::end_meeting_for_sign_out(*desktop_);
    EXPECT_FALSE(window::summary::meeting_capturing());
    if (c.has_window) {
      EXPECT_EQ(summary().visible, c.visible || c.shown_centred_after);
      EXPECT_EQ(
          summary().outer_position,
          c.shown_centred_after ? centred : (c.capturing ? parked : pd::PhysicalPosition{7, 7}));
    }
  }
}

// Runs in a child process with detailed logging on; the child checks its own
// log and exits 0 when every line is as expected.
TEST(summary_log, lines_name_what_happened) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [] {
    test_support::TempDir data("summary-log");
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ::setenv("BRISVALE_LOG", "1", 1);
    auto desktop = fake::create({});
    window::summary::sync(*desktop, true);
    (void)window::open_summary_window(*desktop, false);
    (void)window::show_summary_window(*desktop, false);
    if (!window::summary::create(*desktop).has_value()) std::exit(2);
    window::summary::hide_for_meeting(*desktop);
    if (!desktop->create_window(page_window("main")).has_value()) std::exit(3);
    window::reveal_summary_window(*desktop);
    (void)desktop->hide("main");
    window::reveal_summary_window(*desktop);
    window::summary::sync(*desktop, false);
    if (!desktop->destroy_window("summary").has_value()) std::exit(4);
    // The builder thread's window creation, after its monitor read, fails.
    desktop->fail_call(desktop->operation_count() + 2);
    (void)window::open_summary_window(*desktop, true);
    // The builder thread logs after its request has run, so the loop keeps
    // turning until the line is there.
    const auto builder_failed = [&] {
      const std::string log =
          test_support::read_file(data.path() / "Brisvale" / "logs" / "brisvale.log");
      if (log.find("create_and_present FAILED") != std::string::npos) return true;
      desktop->post_to_main([] {});
      return false;
    };
    if (!desktop->run_until(builder_failed, must_happen_within)) {
      std::exit(5);
    }

    const std::vector<std::string> expected = {
        "[DIAG-SUMMARY] sync_summary_for_capture(capturing=true, assist_bar_visible=false)",
        "[DIAG-SUMMARY] open_summary_window CALLED (assist_bar_visible=false, force=false)",
        "[DIAG-SUMMARY] open_summary_window SUPPRESSED (meeting capturing, no force)",
        "[DIAG-SUMMARY] show_summary_window CALLED (assist_bar_visible=false, force=false)",
        "[DIAG-SUMMARY] show_summary_window SUPPRESSED (meeting capturing, no force)",
        "[DIAG-SUMMARY] hide_summary_for_meeting done (is_visible_after_hide=false)",
        "[DIAG-SUMMARY] reveal_summary_window SKIPPED (assist bar already up \xE2\x80\x94 stale "
        "startup reveal)",
        "[DIAG-SUMMARY] reveal_summary_window SHOWING summary (assist_bar_visible=false)",
        "[DIAG-SUMMARY] sync_summary_for_capture(capturing=false, assist_bar_visible=false)",
        "[DIAG-SUMMARY] open_summary_window CALLED (assist_bar_visible=false, force=true)",
    };
    const std::string log =
        test_support::read_file(data.path() / "Brisvale" / "logs" / "brisvale.log");
    std::size_t from = 0;
    for (const std::string& line : expected) {
      const std::size_t at = log.find("] " + line + "\n", from);
      if (at == std::string::npos) std::exit(10);
      from = at;
    }
    if (log.find("] [DIAG-SUMMARY] create_and_present FAILED to build summary window: ", from) ==
        std::string::npos) {
      std::exit(11);
    }
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
