// Click-through of the assist bar on the recording fake desktop. Time is a number
// the test sets, the watch thread is never started (its ticks are called one by
// one), and posted evaluations run when the test pumps the fake's loop.
#include "window/click_through.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_desktop.h"
#include "window/pointer_hold.h"

namespace {

namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
using namespace std::chrono_literals;
using window::click_through::Applied;
using window::click_through::ClickThrough;
using window::click_through::Evaluation;
using window::hit_shapes::Shape;

// The bar's inner top-left corner on the display (physical pixels, scale 1).
constexpr pd::PhysicalPosition bar_at{200, 40};
// One control of 100 x 30 points at (10, 10) inside the bar, rounded by 6.
const std::vector<Shape> one_control = {{10, 10, 110, 40, 6}};

class Bar {
 public:
  explicit Bar(fake::FakeOptions options = {}) : desktop_(make_desktop(std::move(options))) {
    // The pointer hold is the process's; no test leaves one behind.
    window::pointer_hold::set_main_pointer_hold_at(false, 0);
    pd::WindowOptions main;
    main.label = "main";
    main.decorations = false;
    main.visible = false;
    main.inner_size = {600, 54};
    main.position = pd::LogicalPosition{static_cast<double>(bar_at.x) / scale_,
                                        static_cast<double>(bar_at.y) / scale_};
    EXPECT_TRUE(desktop_->create_window(main).has_value());
  }

  std::uint64_t now = 10'000;
  std::vector<std::string> spawned;  // names of the threads start_watch asked for
  std::function<void()> watch_body;  // the last one's body, never run
  bool spawn_fails = false;

  fake::FakeDesktop& desktop() { return *desktop_; }
  std::shared_ptr<pd::Desktop> shared() { return desktop_; }
  ClickThrough& click_through() { return click_through_; }

  // The cursor at (x, y) points from the bar's corner.
  void cursor_at(double x, double y) {
    desktop_->set_cursor_position({bar_at.x + static_cast<std::int32_t>(x * scale_),
                                   bar_at.y + static_cast<std::int32_t>(y * scale_)});
  }
  void publish(const std::vector<Shape>& shapes) {
    click_through_.set_shapes(desktop_, shapes);
    desktop_->run_pending();
  }
  // One watch tick with its evaluation run; answers the pause it asked for.
  std::chrono::milliseconds tick() {
    const std::chrono::milliseconds pause = click_through_.watch_tick(*desktop_);
    desktop_->run_pending();
    return pause;
  }
  void sync() {
    click_through_.request_evaluate(*desktop_);
    desktop_->run_pending();
  }
  bool ignores_cursor_events() { return desktop_->window_state("main")->ignores_cursor_events; }
  Applied applied() { return click_through_.snapshot().applied; }

  // The pointer events emitted so far, oldest first.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const fake::Operation& o : desktop_->operations()) {
      if (o.kind == "emit") out.push_back(o.detail);
    }
    return out;
  }
  // How many times cursor events were switched (successfully or not).
  std::size_t applies() const { return count("set_ignore_cursor_events"); }
  std::size_t count(std::string_view kind) const {
    std::size_t n = 0;
    for (const fake::Operation& o : desktop_->operations()) n += o.kind == kind ? 1u : 0u;
    return n;
  }

 private:
  std::unique_ptr<fake::FakeDesktop> make_desktop(fake::FakeOptions options) {
    scale_ = options.scale_factor;
    return fake::create(std::move(options));
  }

  double scale_ = 1.0;
  // Declared before the desktop, so the desktop (and any task it still holds)
  // goes first.
  ClickThrough click_through_{window::click_through::Seams{
      .now_ms = [this] { return now; },
      .hold_until_ms = window::pointer_hold::pointer_hold_until_ms,
      .spawn = [this](std::string name, std::function<void()> body) -> Status {
        if (spawn_fails) return error("Resource temporarily unavailable");
        spawned.push_back(std::move(name));
        watch_body = std::move(body);
        return {};
      },
      .sleep = [](std::chrono::milliseconds) {},
  }};
  std::shared_ptr<fake::FakeDesktop> desktop_;
};

const std::string left = "assist-bar-pointer-left null";
const std::string entered = "assist-bar-pointer-entered null";

TEST(click_through, leaving_the_shapes_passes_clicks_through_on_the_second_watch_tick) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(50, 20);
  bar.publish(one_control);
  ASSERT_EQ(bar.applied(), Applied::interactive);
  EXPECT_FALSE(bar.ignores_cursor_events());

  bar.cursor_at(300, 20);
  bar.tick();
  EXPECT_EQ(bar.applied(), Applied::interactive) << "one reading outside is not enough";
  EXPECT_FALSE(bar.ignores_cursor_events());
  bar.tick();
  EXPECT_EQ(bar.applied(), Applied::click_through);
  EXPECT_TRUE(bar.ignores_cursor_events());
  EXPECT_EQ(bar.events(), (std::vector<std::string>{entered, left}));

  // Back over the control: interactive on the very next tick.
  bar.cursor_at(60, 25);
  bar.tick();
  EXPECT_FALSE(bar.ignores_cursor_events());
  EXPECT_EQ(bar.events(), (std::vector<std::string>{entered, left, entered}));
}

TEST(click_through, an_on_demand_evaluation_switches_at_once) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(50, 20);
  bar.publish(one_control);
  bar.cursor_at(300, 20);
  bar.sync();
  EXPECT_TRUE(bar.ignores_cursor_events());
  EXPECT_EQ(bar.events(), (std::vector<std::string>{entered, left}));
}

TEST(click_through, a_gap_of_one_watch_tick_keeps_the_bar_interactive) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(50, 20);
  bar.publish(one_control);
  for (int i = 0; i < 3; ++i) {
    bar.cursor_at(300, 20);
    bar.tick();
    bar.cursor_at(50, 20);
    bar.tick();
  }
  EXPECT_FALSE(bar.ignores_cursor_events());
  EXPECT_EQ(bar.events(), std::vector<std::string>{entered});
}

TEST(click_through, the_pointer_hold_blocks_click_through_until_it_ends) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(50, 20);
  bar.publish(one_control);

  window::pointer_hold::set_main_pointer_hold_at(true, bar.now);
  bar.cursor_at(300, 20);
  bar.tick();
  bar.tick();
  bar.sync();
  bar.now += 1499;
  bar.tick();
  EXPECT_FALSE(bar.ignores_cursor_events()) << "held for 1500 ms";
  bar.now += 1;
  bar.tick();
  EXPECT_TRUE(bar.ignores_cursor_events());
  EXPECT_EQ(bar.events(), (std::vector<std::string>{entered, left}));

  // Clearing a hold ends it at once.
  bar.cursor_at(50, 20);
  bar.tick();
  window::pointer_hold::set_main_pointer_hold_at(true, bar.now);
  window::pointer_hold::set_main_pointer_hold_at(false, bar.now);
  bar.cursor_at(300, 20);
  bar.sync();
  EXPECT_TRUE(bar.ignores_cursor_events());
}

TEST(click_through, the_watch_reapplies_every_500_ms_without_events) {
  struct Case {
    const char* name;
    double cursor_x;
    bool ignoring;
  };
  const Case cases[] = {{"interactive", 50, false}, {"click-through", 300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bar bar;
    bar.desktop().show("main");
    bar.cursor_at(c.cursor_x, 20);
    bar.publish(one_control);
    bar.tick();
    bar.tick();
    ASSERT_EQ(bar.ignores_cursor_events(), c.ignoring);
    const std::size_t applies = bar.applies();
    const std::vector<std::string> events = bar.events();

    bar.now += 499;
    bar.tick();
    EXPECT_EQ(bar.applies(), applies);
    bar.now += 1;
    bar.tick();
    EXPECT_EQ(bar.applies(), applies + 1);
    EXPECT_EQ(bar.desktop().operations().back().detail, c.ignoring ? "true" : "false");
    // An on-demand evaluation never re-applies a state already in place.
    bar.now += 5000;
    bar.sync();
    EXPECT_EQ(bar.applies(), applies + 1);
    EXPECT_EQ(bar.events(), events);
  }
}

TEST(click_through, without_shapes_the_bar_takes_clicks_everywhere) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(5000, 900);
  bar.sync();
  bar.tick();
  bar.tick();
  EXPECT_EQ(bar.applied(), Applied::interactive);
  EXPECT_FALSE(bar.ignores_cursor_events());
  // Publishing nothing usable is the same as publishing nothing.
  bar.publish({{0, 0, 0, 10, 0}, {0, 0, 10, 0, 0}});
  EXPECT_EQ(bar.click_through().snapshot().shape_count, 0u);
  bar.tick();
  bar.tick();
  EXPECT_FALSE(bar.ignores_cursor_events());
  EXPECT_EQ(bar.events(), std::vector<std::string>{entered});
}

TEST(click_through, hiding_the_bar_forgets_the_applied_state) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(300, 20);
  bar.publish(one_control);
  ASSERT_TRUE(bar.ignores_cursor_events());

  bar.desktop().hide("main");
  const std::size_t applies = bar.applies();
  bar.tick();
  EXPECT_EQ(bar.applied(), Applied::unset);
  EXPECT_FALSE(bar.click_through().snapshot().visible);
  EXPECT_EQ(bar.applies(), applies) << "a hidden bar is left alone";
  EXPECT_EQ(bar.count("cursor_position"), 1u);

  // Shown again, the same state is applied afresh, and announced again.
  bar.desktop().show("main");
  bar.sync();
  EXPECT_EQ(bar.applies(), applies + 1);
  EXPECT_EQ(bar.events(), (std::vector<std::string>{left, left}));
}

TEST(click_through, without_a_main_window_nothing_is_asked) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(300, 20);
  bar.publish(one_control);
  ASSERT_TRUE(bar.click_through().snapshot().visible);
  bar.desktop().destroy_window("main");
  const std::size_t operations = bar.desktop().operation_count();
  bar.tick();
  EXPECT_FALSE(bar.click_through().snapshot().visible);
  EXPECT_EQ(bar.tick(), window::click_through::hidden_poll);
  EXPECT_EQ(bar.desktop().operation_count(), operations);
}

TEST(click_through, the_watch_polls_faster_near_the_visible_bar) {
  // A control whose grown right edge lies at x = 111.
  const std::vector<Shape> control = {{10, 10, 110.5, 40, 6}};
  struct Case {
    const char* name;
    bool visible;
    double cursor_x;
    std::chrono::milliseconds pause;
  };
  const Case cases[] = {
      {"hidden", false, 50, window::click_through::hidden_poll},
      {"on the control", true, 50, 16ms},
      {"300 points away", true, 411, 16ms},
      {"320 points away", true, 431, 16ms},
      {"321 points away", true, 432, 80ms},
      {"400 points away", true, 511, 80ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bar bar;
    if (c.visible) bar.desktop().show("main");
    bar.cursor_at(c.cursor_x, 25);
    bar.publish(control);
    // The pause follows what the last evaluation saw.
    EXPECT_EQ(bar.tick(), c.pause);
    EXPECT_EQ(bar.tick(), c.pause);
  }
}

TEST(click_through, at_most_one_watch_evaluation_is_outstanding) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(50, 20);
  bar.publish(one_control);
  bar.cursor_at(300, 20);
  const std::size_t reads = bar.count("cursor_position");
  bar.click_through().watch_tick(bar.desktop());
  bar.click_through().watch_tick(bar.desktop());
  bar.click_through().watch_tick(bar.desktop());
  EXPECT_TRUE(bar.click_through().snapshot().eval_pending);
  bar.desktop().run_pending();
  EXPECT_EQ(bar.count("cursor_position"), reads + 1);
  EXPECT_FALSE(bar.click_through().snapshot().eval_pending);
  // The one evaluation was the first reading outside: still interactive.
  EXPECT_EQ(bar.applied(), Applied::interactive);
  bar.tick();
  EXPECT_EQ(bar.applied(), Applied::click_through);
}

TEST(click_through, the_cursor_is_read_in_the_windows_logical_points) {
  struct Case {
    const char* name;
    double monitor_scale;
    double window_scale;
    pd::PhysicalPosition cursor;
    Applied applied;
  };
  // The bar's inner corner is at physical (200, 40) in every case; the control
  // covers points 9.5 to 110.5 across and 9.5 to 40.5 down from it.
  const Case cases[] = {
      {"scale 1, on the control", 1, 1, {260, 60}, Applied::interactive},
      {"scale 1, beside it", 1, 1, {330, 60}, Applied::click_through},
      // Point (50, 20) at scale 2: (2 * (100 + 50), 2 * (20 + 20)).
      {"scale 2, on the control", 2, 2, {300, 80}, Applied::interactive},
      // Point (10, 15) at scale 1, but (5, 7.5) at scale 2.
      {"scale 2, where scale 1 would be on it", 2, 2, {210, 55}, Applied::click_through},
      {"a monitor scale of 0 stops the evaluation", 0, 1, {260, 60}, Applied::unset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeOptions options;
    options.monitors[0].scale_factor = c.monitor_scale;
    options.scale_factor = c.window_scale;
    Bar bar(options);
    bar.desktop().show("main");
    bar.desktop().set_cursor_position(c.cursor);
    bar.publish(one_control);
    EXPECT_EQ(bar.applied(), c.applied);
  }
}

TEST(click_through, watch_ticks_read_the_monitors_at_most_once_a_second) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(50, 20);
  bar.publish(one_control);
  ASSERT_EQ(bar.applied(), Applied::interactive);
  const std::size_t after_publish = bar.count("monitors");
  for (int i = 0; i < 30; ++i) {
    bar.now += 16;
    bar.tick();
  }
  EXPECT_EQ(bar.count("monitors"), after_publish) << "ticks within a second reuse the scale";

  // The primary monitor's scale changes: the watch sees it within a second, and
  // an on-demand evaluation (a sync) at once.
  std::vector<pd::Monitor> monitors = *bar.desktop().monitors();
  monitors[0].scale_factor = 2;
  bar.desktop().set_monitors(monitors);
  // Physical (500, 120): point (300, 80) at scale 1, beside the control; point
  // (50, 20) at scale 2, on it.
  bar.desktop().set_cursor_position({500, 120});
  bar.sync();
  EXPECT_EQ(bar.applied(), Applied::interactive) << "read at scale 2, the cursor is on it";
  monitors[0].scale_factor = 1;
  bar.desktop().set_monitors(monitors);
  bar.tick();
  bar.tick();
  EXPECT_EQ(bar.applied(), Applied::interactive) << "the watch still uses the scale it read";
  bar.now += window::click_through::monitor_scale_reuse_ms;
  bar.tick();
  bar.tick();
  EXPECT_EQ(bar.applied(), Applied::click_through);
}

TEST(click_through, failed_reads_and_applies_change_nothing_and_are_retried) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(300, 20);
  bar.publish(one_control);
  ASSERT_EQ(bar.applied(), Applied::click_through);
  bar.cursor_at(50, 20);

  // The cursor cannot be read: nothing happens.
  bar.desktop().fail_call(bar.desktop().operation_count() + 1);
  bar.sync();
  EXPECT_EQ(bar.applied(), Applied::click_through);

  // The switch itself fails: nothing is recorded and nothing announced ...
  bar.desktop().fail_call(bar.desktop().operation_count() + 5);
  bar.sync();
  EXPECT_EQ(bar.desktop().operations().back().kind, "set_ignore_cursor_events");
  EXPECT_TRUE(bar.desktop().operations().back().failed);
  EXPECT_EQ(bar.applied(), Applied::click_through);
  EXPECT_EQ(bar.events(), std::vector<std::string>{left});
  // ... and the next tick tries again.
  bar.tick();
  EXPECT_EQ(bar.applied(), Applied::interactive);
  EXPECT_EQ(bar.events(), (std::vector<std::string>{left, entered}));
}

TEST(click_through, the_watch_starts_once_and_again_after_a_failed_start) {
  Bar bar;
  bar.spawn_fails = true;
  bar.click_through().start_watch(bar.shared());
  EXPECT_FALSE(bar.click_through().snapshot().watch_started);
  bar.spawn_fails = false;
  bar.publish(one_control);
  bar.click_through().start_watch(bar.shared());
  bar.publish(one_control);
  EXPECT_EQ(bar.spawned, std::vector<std::string>{"assist-click-through-watch"});
  EXPECT_TRUE(bar.click_through().snapshot().watch_started);
}

TEST(click_through, a_fresh_publication_replaces_the_shapes_and_evaluates_at_once) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(300, 20);
  bar.publish(one_control);
  EXPECT_TRUE(bar.ignores_cursor_events());
  bar.publish({{250, 0, 400, 54, 0}});
  EXPECT_EQ(bar.click_through().snapshot().shape_count, 1u);
  EXPECT_FALSE(bar.ignores_cursor_events());
}

TEST(click_through, forgetting_the_applied_state_makes_the_next_evaluation_apply) {
  Bar bar;
  bar.desktop().show("main");
  bar.cursor_at(300, 20);
  bar.publish(one_control);
  // Something else gave the window its cursor events back.
  ASSERT_TRUE(bar.desktop().set_ignore_cursor_events("main", false).has_value());
  bar.click_through().reset_applied();
  bar.sync();
  EXPECT_TRUE(bar.ignores_cursor_events());
}

}  // namespace
