// Click-through of the assist bar on a real X server: a private Xvfb with the
// openbox window manager, the bar as a GTK window kept above, and another X
// client (xev) underneath that reports the clicks it receives. xdotool moves the
// pointer and clicks as a user would. The watch's ticks are called by the test
// with a clock it sets, so "the second tick" is exact; one case runs the real
// watch thread.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/x_session.h"
#include "platform/desktop/desktop.h"
#include "support/files.h"
#include "window/click_through.h"
#include "window/pointer_hold.h"

namespace {

namespace fs = std::filesystem;
namespace pd = platform::desktop;
using namespace std::chrono_literals;
using window::click_through::Applied;
using window::click_through::ClickThrough;

// Generous bounds for what the display does at once.
constexpr auto wait_limit = 20s;

// The bar: 400 x 100 points; its one control covers the left 100.
constexpr pd::LogicalSize bar_size{400, 100};
const std::vector<window::hit_shapes::Shape> control = {{0, 0, 100, 100, 0}};

struct Point {
  int x = 0;
  int y = 0;
};

// One X display, window manager and desktop for the whole program (GTK opens
// its display once per process). The desktop is never destroyed (the watch
// thread may still hold it when the program ends); the X server and the window
// manager are stopped after the last test.
struct Display {
  std::unique_ptr<app_test::XSession> session = std::make_unique<app_test::XSession>();
  std::shared_ptr<pd::Desktop> desktop;
};

Display& display() {
  static Display* const shared = [] {
    auto* d = new Display;
    if (!d->session->ready()) return d;
    ::setenv("DISPLAY", d->session->display().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    auto made = pd::create({});
    if (made.has_value()) d->desktop = std::move(*made);
    return d;
  }();
  return *shared;
}

class StopTheXServer : public ::testing::Environment {
 public:
  void TearDown() override { display().session.reset(); }
};
[[maybe_unused]] ::testing::Environment* const stop_the_x_server =
    ::testing::AddGlobalTestEnvironment(new StopTheXServer);

std::string xdotool(const std::string& args) {
  return app_test::shell_output("xdotool " + args + " 2>&1");
}

class ClickThroughX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display().session || !display().session->ready() || !display().desktop) {
      GTEST_SKIP() << "no private X session (Xvfb, openbox) could be started";
    }
    desktop_ = display().desktop;
    window::pointer_hold::set_main_pointer_hold_at(false, 0);

    // The window below: an X client that prints every button press it gets.
    xev_output_ = clicks_.path() / "xev.txt";
    auto xev = app_test::Child::start({"stdbuf", "-oL", "xev", "-geometry", "900x700+0+0", "-name",
                                       "under-the-bar", "-event", "button"},
                                      {}, xev_output_);
    ASSERT_TRUE(xev.has_value());
    xev_ = std::move(*xev);
    ASSERT_TRUE(pump_until(
        [] { return is_window_id(xdotool("search --onlyvisible --name '^under-the-bar$'")); },
        wait_limit));

    pd::WindowOptions bar;
    bar.label = "main";
    bar.title = "assist-bar-under-test";
    bar.inner_size = bar_size;
    bar.position = pd::LogicalPosition{200, 150};
    bar.decorations = false;
    bar.resizable = false;
    bar.always_on_top = true;
    bar.focus = false;
    ASSERT_TRUE(desktop_->create_window(bar).has_value());
    ASSERT_TRUE(pump_until(
        [] {
          return is_window_id(xdotool("search --onlyvisible --name '^assist-bar-under-test$'"));
        },
        wait_limit));
    const Result<pd::PhysicalPosition> inner = desktop_->inner_position("main");
    ASSERT_TRUE(inner.has_value()) << inner.error();
    bar_at_ = {inner->x, inner->y};

    listener_ = desktop_->listen_all([this](const pd::Event& event) {
      if (event.name.starts_with("assist-bar-pointer-")) events_.push_back(event.name);
    });
  }

  void TearDown() override {
    if (!desktop_) return;
    desktop_->unlisten(listener_);
    (void)desktop_->destroy_window("main");
    pump_for(50ms);
  }

  static bool is_window_id(const std::string& out) {
    return !out.empty() && out.find_first_not_of("0123456789\n") == std::string::npos;
  }

  // Turns the desktop's loop until `done` or the deadline (checked every 10 ms).
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pump_for(10ms);
    }
  }
  void pump_for(std::chrono::milliseconds slice) {
    desktop_->run_until([] { return false; }, slice);
  }

  // The pointer at (x, y) points from the bar's corner (scale 1).
  void pointer_at(int x, int y) {
    const std::string out =
        xdotool("mousemove " + std::to_string(bar_at_.x + x) + " " + std::to_string(bar_at_.y + y));
    ASSERT_TRUE(out.empty()) << out;
    // The server has moved the pointer once our own connection sees it there.
    ASSERT_TRUE(pump_until(
        [&] {
          const Result<pd::PhysicalPosition> at = desktop_->cursor_position();
          return at.has_value() && at->x == bar_at_.x + x && at->y == bar_at_.y + y;
        },
        wait_limit));
  }

  // Publishes the control; the on-demand evaluation that follows has run on return.
  void publish(ClickThrough& ct) {
    ct.set_shapes(desktop_, control);
    ASSERT_TRUE(pump_until([&] { return ct.snapshot().applied != Applied::unset; }, wait_limit));
  }

  // One watch tick of `ct`, and its evaluation on the main loop.
  void tick(ClickThrough& ct) {
    (void)ct.watch_tick(*desktop_);
    ASSERT_TRUE(pump_until([&] { return !ct.snapshot().eval_pending; }, wait_limit));
  }

  // Clicks where the pointer is, then at a spot on the window below clear of the
  // bar; answers whether the window below got the first click. The second click
  // always reaches it, and the server reports presses in order, so once it is
  // reported the first one would have been too.
  bool click_reaches_the_window_below() {
    // Asking the server where the pointer is also makes sure the bar's input
    // shape has reached it.
    const Result<pd::PhysicalPosition> at = desktop_->cursor_position();
    if (!at.has_value()) {
      ADD_FAILURE() << at.error();
      return false;
    }
    EXPECT_EQ(xdotool("click 1"), "");
    const std::string clicked =
        "root:(" + std::to_string(at->x) + "," + std::to_string(at->y) + ")";
    const Point clear{30, 600};
    const std::string sentinel =
        "root:(" + std::to_string(clear.x) + "," + std::to_string(clear.y) + ")";
    const std::size_t before = sentinels_seen_;
    EXPECT_EQ(xdotool("mousemove " + std::to_string(clear.x) + " " + std::to_string(clear.y) +
                      " click 1 mousemove " + std::to_string(at->x) + " " + std::to_string(at->y)),
              "");
    EXPECT_TRUE(pump_until([&] { return count_presses(sentinel) > before; }, wait_limit));
    sentinels_seen_ = count_presses(sentinel);
    const std::size_t hits = count_presses(clicked);
    const bool reached = hits > clicks_seen_;
    clicks_seen_ = hits;
    return reached;
  }

  std::size_t count_presses(const std::string& root_at) const {
    const std::string text = test_support::read_file(xev_output_);
    std::size_t n = 0;
    for (std::size_t at = text.find("ButtonPress"); at != std::string::npos;
         at = text.find("ButtonPress", at + 1)) {
      const std::size_t line_end = text.find('\n', text.find('\n', at) + 1);
      if (text.substr(at, line_end - at).find(root_at) != std::string::npos) ++n;
    }
    return n;
  }

  bool bar_ignores_clicks() { return desktop_->find_window("main")->ignores_cursor_events; }

  std::shared_ptr<pd::Desktop> desktop_;
  Point bar_at_;
  std::vector<std::string> events_;

 private:
  test_support::TempDir clicks_{"click-through-x11"};
  fs::path xev_output_;
  app_test::Child xev_;
  pd::ListenerId listener_ = 0;
  std::size_t sentinels_seen_ = 0;
  std::size_t clicks_seen_ = 0;
};

// A click-through whose watch is driven by the test: time is `now`.
struct TestWatch {
  std::atomic<std::uint64_t> now{100'000};
  ClickThrough ct{window::click_through::Seams{
      .now_ms = [this] { return now.load(); },
      .hold_until_ms = window::pointer_hold::pointer_hold_until_ms,
      .spawn = [](std::string, std::function<void()>) -> Status { return {}; },
      .sleep = [](std::chrono::milliseconds) {},
  }};
};

const std::string entered = "assist-bar-pointer-entered";
const std::string left = "assist-bar-pointer-left";

TEST_F(ClickThroughX11, leaving_the_control_lets_clicks_through_on_the_second_tick) {
  TestWatch watch;
  pointer_at(50, 50);
  publish(watch.ct);
  ASSERT_EQ(watch.ct.snapshot().applied, Applied::interactive);
  EXPECT_FALSE(click_reaches_the_window_below()) << "the control takes the click";

  pointer_at(250, 50);
  tick(watch.ct);
  EXPECT_FALSE(bar_ignores_clicks());
  EXPECT_FALSE(click_reaches_the_window_below()) << "one tick outside is not enough";
  tick(watch.ct);
  EXPECT_TRUE(bar_ignores_clicks());
  EXPECT_TRUE(click_reaches_the_window_below());
  EXPECT_EQ(events_, (std::vector<std::string>{entered, left}));

  // Back over the control: it takes clicks again on the next tick.
  pointer_at(60, 40);
  tick(watch.ct);
  EXPECT_FALSE(bar_ignores_clicks());
  EXPECT_FALSE(click_reaches_the_window_below());
  EXPECT_EQ(events_, (std::vector<std::string>{entered, left, entered}));
}

TEST_F(ClickThroughX11, the_pointer_hold_keeps_the_bar_taking_clicks_for_1500_ms) {
  TestWatch watch;
  pointer_at(50, 50);
  publish(watch.ct);
  window::pointer_hold::set_main_pointer_hold_at(true, watch.now);

  pointer_at(250, 50);
  tick(watch.ct);
  tick(watch.ct);
  watch.now += 1499;
  tick(watch.ct);
  EXPECT_FALSE(bar_ignores_clicks());
  EXPECT_FALSE(click_reaches_the_window_below());

  watch.now += 1;
  tick(watch.ct);
  EXPECT_TRUE(bar_ignores_clicks());
  EXPECT_TRUE(click_reaches_the_window_below());
  EXPECT_EQ(events_, (std::vector<std::string>{entered, left}));
}

TEST_F(ClickThroughX11, the_pointer_events_fire_only_on_a_change) {
  TestWatch watch;
  pointer_at(50, 50);
  publish(watch.ct);
  // Staying over the control: re-applied every 500 ms, announced once.
  for (int i = 0; i < 4; ++i) {
    watch.now += 500;
    tick(watch.ct);
  }
  EXPECT_EQ(events_, std::vector<std::string>{entered});
  // Leaving: announced once however long it lasts.
  pointer_at(300, 80);
  for (int i = 0; i < 4; ++i) {
    watch.now += 500;
    tick(watch.ct);
  }
  EXPECT_TRUE(bar_ignores_clicks());
  EXPECT_EQ(events_, (std::vector<std::string>{entered, left}));
}

// The process's own watch thread keeps running after this case, so it comes last.
TEST_F(ClickThroughX11, the_real_watch_thread_lets_clicks_through) {
  pointer_at(50, 50);
  window::click_through::set_shapes(desktop_, control);
  EXPECT_TRUE(window::click_through::process().snapshot().watch_started);
  ASSERT_TRUE(pump_until([&] { return !events_.empty(); }, wait_limit));
  EXPECT_FALSE(bar_ignores_clicks());

  pointer_at(250, 50);
  ASSERT_TRUE(pump_until([&] { return bar_ignores_clicks(); }, wait_limit));
  EXPECT_TRUE(click_reaches_the_window_below());
  EXPECT_EQ(events_, (std::vector<std::string>{entered, left}));
}

}  // namespace
