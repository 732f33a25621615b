// The window plugin's commands on a page's own window in real GTK windows under a
// window manager (openbox), on a display whose monitor (1024 by 700) leaves 40
// pixels free at the left: what the window manager offers for fixed and resizable
// windows, maximizing to the work area and back, minimizing, move and resize drags
// begun while the pointer's button is held, and the background colour on screen.
// Other X clients (xwininfo, xprop, xdotool, import) read and drive the display.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "window/plugin_window_controls.h"
#include "x_display.h"

namespace {

namespace pd = platform::desktop;
namespace controls = window::plugin_window_controls;
using namespace std::chrono_literals;
using window_test::Shown;

constexpr auto wait_limit = 30s;
constexpr const char* title = "Controls";
const ipc::CallingWindow page{.window_label = "controls", .webview_label = "controls"};

class ControlsOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new window_test::XDisplay({});
    if (!display_->ready()) return;
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("GDK_SCALE");
    auto made = pd::create({});
    if (made.has_value()) desktop_ = std::shared_ptr<pd::Desktop>(std::move(*made));
  }

  static void TearDownTestSuite() {
    desktop_.reset();
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(display_->ready()) << "no private X display";
    ASSERT_NE(desktop_, nullptr);
  }

  void TearDown() override {
    if (desktop_ == nullptr) return;
    (void)display_->run("xdotool mouseup 1");
    for (const std::string& label : desktop_->window_labels()) {
      (void)desktop_->destroy_window(label);
    }
    (void)pump_until([&] { return display_->windows_titled(title).empty(); });
  }

  // An undecorated page window of 600 by 400 at (200, 100), shown.
  void open(bool resizable) {
    pd::WindowOptions options;
    options.label = "controls";
    options.title = title;
    options.url = pd::app_url("index.html");
    options.decorations = false;
    options.resizable = resizable;
    options.inner_size = {600, 400};
    options.position = pd::LogicalPosition{200, 100};
    ASSERT_TRUE(desktop_->create_window(options).has_value());
    ASSERT_TRUE(shows({200, 100, 600, 400, true}));
  }

  // Turns the main loop until `done` holds, asking between turns of 50 ms: most
  // questions start another X client, and asking after every dispatch would
  // starve the loop (a page would never paint).
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = wait_limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pump_for(50ms);
    }
    return true;
  }

  void pump_for(std::chrono::milliseconds time) {
    desktop_->run_until([] { return false; }, time);
  }

  Shown now_shown() {
    const std::vector<std::string> ids = display_->windows_titled(title);
    return ids.size() == 1 ? display_->shown(ids.front()) : Shown{};
  }

  ::testing::AssertionResult shows(const Shown& expected) {
    Shown last;
    if (pump_until([&] {
          last = now_shown();
          return last == expected;
        })) {
      return ::testing::AssertionSuccess();
    }
    std::ostringstream text;
    PrintTo(last, &text);
    return ::testing::AssertionFailure() << "the window shows " << text.str();
  }

  // What the window manager offers for the window (_NET_WM_ALLOWED_ACTIONS) and, for
  // maximizing, what it is told (the Motif functions hint): openbox takes resizing
  // away from a fixed window but keeps offering to maximize against the hint,
  // which other window managers follow.
  ::testing::AssertionResult offers(bool resize, bool maximize) {
    std::string last;
    const auto matches = [&] {
      const std::vector<std::string> ids = display_->windows_titled(title);
      if (ids.size() != 1) return false;
      last = display_->run("xprop -id " + ids.front() + " _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS");
      const bool resizes = last.find("_NET_WM_ACTION_RESIZE") != std::string::npos;
      const bool offered = last.find("_NET_WM_ACTION_MAXIMIZE_HORZ") != std::string::npos;
      return resizes == resize && (offered && hint_lets_maximize(last)) == maximize;
    };
    if (pump_until(matches)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << last;
  }

  // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x2e, ...": flags, then functions.
  static bool hint_lets_maximize(const std::string& xprop) {
    const std::size_t at = xprop.find("_MOTIF_WM_HINTS) = ");
    if (at == std::string::npos) return true;
    const char* text = xprop.c_str() + at + std::string("_MOTIF_WM_HINTS) = ").size();
    char* end = nullptr;
    const unsigned long flags = std::strtoul(text, &end, 16);
    const unsigned long functions = std::strtoul(end + 1, nullptr, 16);
    constexpr unsigned long has_functions = 0x1, all = 0x1, maximize = 0x10;
    return (flags & has_functions) == 0 || (functions & (all | maximize)) != 0;
  }

  // Presses the primary button at (x, y) and waits until the display holds it.
  void press_at(int x, int y) {
    (void)display_->run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                        " mousedown 1");
    ASSERT_TRUE(pump_until([&] { return desktop_->left_button_down().value_or(false); }));
  }

  // Moves the pointer to (x, y), wiggling it until the window shows `expected`
  // (the window manager follows the pointer once it has taken the drag), then
  // releases the button there.
  ::testing::AssertionResult drag_to(int x, int y, const Shown& expected,
                                     std::chrono::milliseconds limit = wait_limit) {
    int wiggle = 0;
    const bool reached = pump_until(
        [&] {
          (void)display_->run("xdotool mousemove " + std::to_string(x + (wiggle++ % 2)) + " " +
                              std::to_string(y));
          pump_for(20ms);
          (void)display_->run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
          pump_for(20ms);
          return now_shown() == expected;
        },
        limit);
    (void)display_->run("xdotool mouseup 1");
    if (reached) return ::testing::AssertionSuccess();
    std::ostringstream text;
    PrintTo(now_shown(), &text);
    return ::testing::AssertionFailure() << "the window shows " << text.str();
  }

  // The colour of one screen pixel as "r,g,b".
  std::string pixel(int x, int y) {
    const std::string out = display_->run("import -window root -depth 8 -crop 1x1+" +
                                          std::to_string(x) + "+" + std::to_string(y) + " txt:-");
    const std::size_t open = out.find("(", out.find('\n'));
    const std::size_t close = out.find(")", open);
    if (open == std::string::npos || close == std::string::npos) return out;
    return out.substr(open + 1, close - open - 1);
  }

  static window_test::XDisplay* display_;
  static std::shared_ptr<pd::Desktop> desktop_;
};

window_test::XDisplay* ControlsOnX::display_ = nullptr;
std::shared_ptr<pd::Desktop> ControlsOnX::desktop_;

TEST_F(ControlsOnX, the_window_manager_offers_what_the_page_allows_and_the_size_stays) {
  open(false);
  EXPECT_TRUE(offers(false, false));

  ASSERT_TRUE(controls::set_resizable(desktop_, page, "controls", true).has_value());
  EXPECT_TRUE(offers(true, true));
  ASSERT_TRUE(controls::set_maximizable(desktop_, page, "controls", false).has_value());
  EXPECT_TRUE(offers(true, false));
  ASSERT_TRUE(controls::set_maximizable(desktop_, page, "controls", true).has_value());
  EXPECT_TRUE(offers(true, true));
  ASSERT_TRUE(controls::set_resizable(desktop_, page, "controls", false).has_value());
  EXPECT_TRUE(offers(false, false));
  EXPECT_TRUE(shows({200, 100, 600, 400, true}));
}

TEST_F(ControlsOnX, maximizing_fills_the_work_area_and_the_toggle_gives_the_place_back) {
  open(true);
  ASSERT_TRUE(controls::internal_toggle_maximize(desktop_, page, "controls").has_value());
  EXPECT_TRUE(shows({40, 0, 984, 700, true}));
  ASSERT_TRUE(pump_until([&] { return controls::is_maximized(desktop_, page, {}) == true; }));

  ASSERT_TRUE(controls::internal_toggle_maximize(desktop_, page, "controls").has_value());
  EXPECT_TRUE(shows({200, 100, 600, 400, true}));
  EXPECT_TRUE(pump_until([&] { return controls::is_maximized(desktop_, page, {}) == false; }));
}

TEST_F(ControlsOnX, a_window_made_fixed_while_maximized_gets_its_own_size_back_first) {
  open(true);
  ASSERT_TRUE(controls::internal_toggle_maximize(desktop_, page, "controls").has_value());
  ASSERT_TRUE(shows({40, 0, 984, 700, true}));
  ASSERT_TRUE(pump_until([&] { return controls::is_maximized(desktop_, page, {}) == true; }));

  // As at sign-out: given back its size, then fixed, in one go.
  ASSERT_TRUE(controls::unmaximize(desktop_, page, "controls").has_value());
  ASSERT_TRUE(controls::set_resizable(desktop_, page, "controls", false).has_value());
  ASSERT_TRUE(controls::set_maximizable(desktop_, page, "controls", false).has_value());
  EXPECT_TRUE(shows({200, 100, 600, 400, true}));
  EXPECT_TRUE(offers(false, false));
  // Fixed, the toggle does nothing.
  ASSERT_TRUE(controls::internal_toggle_maximize(desktop_, page, "controls").has_value());
  pump_for(200ms);
  EXPECT_TRUE(shows({200, 100, 600, 400, true}));
}

TEST_F(ControlsOnX, minimizing_takes_the_window_off_the_screen) {
  open(true);
  ASSERT_TRUE(controls::minimize(desktop_, page, "controls").has_value());
  EXPECT_TRUE(pump_until([&] { return desktop_->find_window("controls")->minimized; }));
  EXPECT_FALSE(now_shown().viewable);
}

TEST_F(ControlsOnX, a_press_on_the_page_moves_the_window_with_the_pointer) {
  open(true);
  press_at(300, 200);
  ASSERT_TRUE(controls::start_dragging(desktop_, page, "controls").has_value());
  EXPECT_TRUE(drag_to(420, 260, {320, 160, 600, 400, true}));

  // With the button up, nothing follows the pointer.
  ASSERT_TRUE(controls::start_dragging(desktop_, page, "controls").has_value());
  (void)display_->run("xdotool mousemove 500 300");
  pump_for(200ms);
  (void)display_->run("xdotool mousemove 520 320");
  EXPECT_TRUE(shows({320, 160, 600, 400, true}));
}

TEST_F(ControlsOnX, a_press_on_a_corner_resizes_a_resizable_window_only) {
  open(true);
  // On a loaded machine the window manager now and then misses the hand-over of
  // the pressed button (its grab loses the race with the press's own); the user
  // presses again, and so does the test.
  ::testing::AssertionResult resized = ::testing::AssertionFailure();
  for (int attempt = 0; attempt < 3 && !resized; ++attempt) {
    press_at(795, 495);
    ASSERT_TRUE(
        controls::start_resize_dragging(desktop_, page, "controls", "SouthEast").has_value());
    resized = drag_to(875, 545, {200, 100, 680, 450, true}, wait_limit / 3);
  }
  EXPECT_TRUE(resized);

  ASSERT_TRUE(controls::set_resizable(desktop_, page, "controls", false).has_value());
  press_at(875, 545);
  ASSERT_TRUE(controls::start_resize_dragging(desktop_, page, "controls", "SouthEast").has_value());
  (void)display_->run("xdotool mousemove 900 600");
  pump_for(200ms);
  (void)display_->run("xdotool mousemove 905 605 mouseup 1");
  EXPECT_TRUE(shows({200, 100, 680, 450, true}));
}

TEST_F(ControlsOnX, the_background_shows_behind_the_page) {
  open(true);
  // Away from the text of the page (the asset is missing, so it says so at the top).
  EXPECT_TRUE(pump_until([&] { return pixel(700, 450) == "255,255,255"; })) << pixel(700, 450);
  ASSERT_TRUE(controls::set_background_color(desktop_, page, "controls", {17, 17, 19}).has_value());
  EXPECT_TRUE(pump_until([&] { return pixel(700, 450) == "17,17,19"; })) << pixel(700, 450);
}

}  // namespace
