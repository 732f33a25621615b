#include "window/banner.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "links_fixture.h"
#include "window_fixture.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
using window_test::changes;
using window_test::monitor;
using window_test::TestLinks;

class BannerTest : public ::testing::Test {
 protected:
  fake::FakeWindow banner() const { return desktop_->window_state("meeting-banner").value(); }

  std::size_t shown_events() const {
    std::size_t n = 0;
    for (const fake::Operation& o : desktop_->operations()) {
      n += o.kind == "emit" && o.detail == "banner-window-shown null" && !o.failed;
    }
    return n;
  }

  std::size_t builds() const {
    std::size_t n = 0;
    for (const pd::WindowOptions& o : desktop_->created_windows()) n += o.label == "meeting-banner";
    return n;
  }

  // Shows the banner from a thread that is not the main one, as the detector
  // does, and pumps the loop until the posted work has run.
  void show_from_elsewhere() {
    const std::size_t before = shown_events();
    std::thread detector([desktop = desktop_] { window::banner::show(desktop); });
    detector.join();
    EXPECT_TRUE(desktop_->run_until([&] { return shown_events() > before; },
                                    window_test::must_happen_within));
  }

  // A primary monitor 2880 pixels wide right of a smaller one.
  std::shared_ptr<fake::FakeDesktop> desktop_ =
      std::shared_ptr<fake::FakeDesktop>(window_test::make_desktop(
          {monitor(-1280, 0, 1280, 1024), monitor(0, 0, 2880, 1800, 1.0, true)}));
  core::async::Runtime runtime_{{.threads = 1}};
};

TEST_F(BannerTest, the_first_show_builds_an_unfocused_banner_at_the_top_right) {
  show_from_elsewhere();
  ASSERT_EQ(builds(), 1u);
  const pd::WindowOptions o = desktop_->created_windows().at(0);
  EXPECT_EQ(o.url, "brisvale-app://localhost/meeting-banner");
  EXPECT_EQ(o.title, "BrisVale - Meeting");
  EXPECT_EQ(o.inner_size, (pd::LogicalSize{426, 114}));
  EXPECT_FALSE(o.resizable);
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(o.transparent);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_FALSE(o.focus);
  EXPECT_FALSE(o.content_protected);

  const fake::FakeWindow b = banner();
  EXPECT_TRUE(b.visible);
  EXPECT_FALSE(b.focused);
  EXPECT_FALSE(b.accept_focus);
  EXPECT_TRUE(b.always_on_top);
  // 2880 - 6 - 426 on the primary monitor, 6 from its top.
  EXPECT_EQ(b.outer_position, (pd::PhysicalPosition{2448, 6}));
  EXPECT_EQ(shown_events(), 1u);
  EXPECT_EQ(
      changes(*desktop_, "meeting-banner"),
      (std::vector<std::string>{"create_window brisvale-app://localhost/meeting-banner",
                                "set_size logical:426x114", "set_accept_focus false",
                                "set_always_on_top true", "set_position physical:2448,6", "show"}));
}

TEST_F(BannerTest, later_shows_reuse_the_banner_and_put_it_back) {
  show_from_elsewhere();
  auto requests = TestLinks(runtime_, *desktop_, {true}, false);
  window::banner::hide(*desktop_, requests.links);
  ASSERT_FALSE(banner().visible);
  // Moved, resized and made focusable by something else in between.
  ASSERT_TRUE(desktop_->set_position("meeting-banner", pd::PhysicalPosition{5, 500}).has_value());
  ASSERT_TRUE(desktop_->set_size("meeting-banner", pd::LogicalSize{800, 600}).has_value());
  ASSERT_TRUE(desktop_->set_accept_focus("meeting-banner", true).has_value());

  show_from_elsewhere();
  EXPECT_EQ(builds(), 1u);
  const fake::FakeWindow b = banner();
  EXPECT_TRUE(b.visible);
  EXPECT_FALSE(b.focused);
  EXPECT_FALSE(b.accept_focus);
  EXPECT_EQ(b.outer_position, (pd::PhysicalPosition{2448, 6}));
  EXPECT_EQ(b.inner_size, (pd::PhysicalSize{426, 114}));
  EXPECT_EQ(shown_events(), 2u);
  for (const fake::Operation& o : desktop_->operations()) {
    EXPECT_FALSE(o.label == "meeting-banner" && o.kind == "set_focus");
  }
}

TEST_F(BannerTest, on_the_main_thread_the_banner_is_built_at_once) {
  window::banner::show(desktop_);
  EXPECT_EQ(builds(), 1u);
  EXPECT_EQ(shown_events(), 1u);
}

TEST_F(BannerTest, a_failed_placement_still_shows_a_failed_build_or_show_does_not) {
  struct Case {
    std::string name;
    std::size_t failing_call;  // counted from the show's first call
    bool built;
    bool shown;
    std::size_t events;
  };
  // Calls: 1 create_window, 2 set_size, 3 set_accept_focus, 4 set_always_on_top,
  // 5 monitors, 6 outer_size, 7 set_position, 8 show, 9 emit.
  const Case cases[] = {
      {"the build fails", 1, false, false, 0},
      {"the monitors cannot be read", 5, true, true, 1},
      {"the move fails", 7, true, true, 1},
      {"the show fails", 8, true, false, 0},
      {"the event cannot be emitted", 9, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::shared_ptr<fake::FakeDesktop>(fake::create({}));
    desktop_->fail_call(c.failing_call);
    window::banner::show(desktop_);
    EXPECT_EQ(desktop_->window_state("meeting-banner").has_value(), c.built);
    if (c.built) {
      EXPECT_EQ(banner().visible, c.shown);
    }
    EXPECT_EQ(shown_events(), c.events);
  }
}

TEST_F(BannerTest, hiding_forgets_the_pending_banner_even_without_a_window) {
  auto l = TestLinks(runtime_, *desktop_, {true}, false);
  window::banner::hide(*desktop_, l.links);
  EXPECT_EQ(l.requests->pending_cleared.load(), 1);
  EXPECT_TRUE(desktop_->operations().empty());

  window::banner::show(desktop_);
  window::banner::hide(*desktop_, l.links);
  EXPECT_EQ(l.requests->pending_cleared.load(), 2);
  EXPECT_FALSE(banner().visible);
  EXPECT_TRUE(l.requests->cooldown_apps().empty());
}

TEST(banner_apps, any_name_but_zoom_and_teams_is_google_meet) {
  struct Case {
    std::string name;
    std::string app;
  };
  const Case cases[] = {
      {"Zoom", "Zoom"},
      {"Teams", "Teams"},
      {"Google Meet", "Google Meet"},
      {"Webex", "Google Meet"},
      {"", "Google Meet"},
      {"zoom", "Google Meet"},
      {"Teams ", "Google Meet"},
      {"Microsoft Teams", "Google Meet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window::banner::app_display_name(c.name), c.app);
  }
}

TEST_F(BannerTest, dismissing_hides_the_banner_and_starts_the_app_s_cooldown) {
  struct Case {
    std::string name;
    bool banner_up;
    std::string cooldown;
  };
  const Case cases[] = {
      {"Zoom", true, "Zoom"},
      {"Teams", false, "Teams"},
      {"Some Other Meeting", true, "Google Meet"},
      {"", false, "Google Meet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = std::shared_ptr<fake::FakeDesktop>(fake::create({}));
    auto l = TestLinks(runtime_, *desktop_, {true}, false);
    if (c.banner_up) window::banner::show(desktop_);
    window::banner::dismiss(*desktop_, c.name, l.links);
    EXPECT_EQ(l.requests->pending_cleared.load(), 1);
    EXPECT_EQ(l.requests->cooldown_apps(), std::vector<std::string>{c.cooldown});
    if (c.banner_up) {
      EXPECT_FALSE(banner().visible);
    }
  }
}

TEST_F(BannerTest, a_failed_hide_still_starts_the_cooldown) {
  window::banner::show(desktop_);
  auto l = TestLinks(runtime_, *desktop_, {true}, false);
  desktop_->fail_call(desktop_->operation_count() + 1);
  window::banner::dismiss(*desktop_, "Zoom", l.links);
  EXPECT_TRUE(banner().visible);
  EXPECT_EQ(l.requests->cooldown_apps(), std::vector<std::string>{"Zoom"});
}

}  // namespace
