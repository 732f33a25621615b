// Keyboard movement of the assist bar: the steps of one move task on a manual
// clock, and the table of running directions.
#include "shortcuts/movement.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/fake_desktop.h"

namespace {

namespace fake = platform::desktop::fake;
namespace mv = shortcuts::movement;
using namespace std::chrono_literals;

struct MovingBar {
  MovingBar() {
    EXPECT_TRUE(
        desktop->create_window({.label = "main", .position = {{500, 400}}, .decorations = false})
            .has_value());
  }
  platform::desktop::PhysicalPosition at() const {
    return desktop->window_state("main")->outer_position;
  }
  std::shared_ptr<fake::FakeDesktop> desktop = fake::create({});
  core::clock::ManualClock clock;
};

TEST(move_window, each_direction_steps_twelve_pixels) {
  struct Case {
    const char* direction;
    platform::desktop::PhysicalPosition after;
  };
  const Case cases[] = {{"up", {500, 388}},
                        {"down", {500, 412}},
                        {"left", {488, 400}},
                        {"right", {512, 400}},
                        {"sideways", {500, 400}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    MovingBar bar;
    mv::handle_move_window(*bar.desktop, c.direction);
    EXPECT_EQ(bar.at(), c.after);
  }
}

TEST(move_window, a_tap_moves_one_step_and_a_hold_stops_after_five_seconds) {
  MovingBar tap;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  mv::MoveRun run("up", flag, tap.clock);
  EXPECT_TRUE(run.step(*tap.desktop));  // the first step is taken at once
  tap.clock.advance(mv::tick);
  flag->store(true);  // released during the first wait
  EXPECT_FALSE(run.step(*tap.desktop));
  EXPECT_EQ(run.end_reason(), "stop_flag");
  EXPECT_EQ(tap.at().y, 400 - 12);

  MovingBar hold;
  mv::MoveRun held("left", std::make_shared<std::atomic<bool>>(false), hold.clock);
  int steps = 0;
  while (held.step(*hold.desktop)) {
    ++steps;
    hold.clock.advance(mv::tick);
  }
  EXPECT_EQ(held.end_reason(), "max_duration");
  // Steps at 0, 16, ..., 4992 ms: every tick while at most 5000 ms have passed.
  EXPECT_EQ(steps, 313);
  EXPECT_EQ(hold.at().x, 500 - 12 * steps);
}

TEST(move_window, the_table_keeps_one_task_per_direction_and_a_newer_task_s_entry) {
  mv::MoveWindowState state;
  const mv::StopFlag up = state.begin("up");
  ASSERT_TRUE(up);
  EXPECT_FALSE(state.begin("up"));  // a second press while it runs starts nothing
  const mv::StopFlag left = state.begin("left");
  ASSERT_TRUE(left);

  state.stop("up");
  EXPECT_TRUE(up->load());
  EXPECT_FALSE(left->load());
  // Pressed again before the old task noticed its flag: the old task's ending
  // must not remove the new task's entry.
  const mv::StopFlag again = state.begin("up");
  ASSERT_TRUE(again);
  state.finish("up", up);
  EXPECT_TRUE(state.is_moving("up"));
  state.finish("up", again);
  EXPECT_FALSE(state.is_moving("up"));

  state.stop_all();
  EXPECT_TRUE(left->load());
  EXPECT_FALSE(state.is_moving("left"));
  state.stop("down");  // nothing runs: nothing happens
}

}  // namespace
