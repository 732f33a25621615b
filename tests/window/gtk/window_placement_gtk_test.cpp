// The window commands in real GTK windows under a window manager, on a display
// whose monitor (1024 by 700) is smaller than its screen and whose work area
// leaves 40 pixels free at the left: the assist bar at the top centre of the monitor, page heights
// and the summary window bounded by the work area, a bar the window manager put back to an earlier
// height given the height last asked for, the summary window held back while a meeting is
// captured, the dashboard toggled by a synchronous command on the main thread, the route event, and
// a meeting banner that is built once and never takes the focus. Another X client (xwininfo, xprop,
// xdotool) reads what the display shows.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "platform/desktop/desktop.h"
#include "window/banner.h"
#include "window/dashboard.h"
#include "window/links.h"
#include "window/main_window.h"
#include "window/main_window_commands.h"
#include "window/show_main.h"
#include "window/summary.h"
#include "x_display.h"

namespace {

namespace pd = platform::desktop;
using namespace std::chrono_literals;

// Generous: bounds waits for what the window manager does at once.
constexpr auto wait_limit = 30s;

using window_test::Shown;

class WindowsOnX : public ::testing::Test {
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
    runtime_.start();
  }

  // Each test starts without windows, also when all of them run in one process.
  void TearDown() override {
    if (desktop_ == nullptr) return;
    window::summary::sync(*desktop_, false);
    for (const std::string& label : desktop_->window_labels()) {
      (void)desktop_->destroy_window(label);
    }
    (void)pump_until([&] { return x_ids("BrisVale.*").empty() && x_ids("Other").empty(); });
  }

  pd::Desktop& desktop() { return *desktop_; }

  // Turns the main loop until `done` holds.
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      desktop_->run_until(done, 50ms);
    }
    return true;
  }

  // Runs a runtime task to its end while the main loop turns.
  template <class T>
  std::optional<T> finish(boost::asio::awaitable<T> task) {
    auto slot = std::make_shared<std::optional<T>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto store = [](boost::asio::awaitable<T> inner, std::shared_ptr<std::optional<T>> into,
                    std::shared_ptr<std::atomic<bool>> flag) -> boost::asio::awaitable<void> {
      T value = co_await std::move(inner);
      into->emplace(std::move(value));
      flag->store(true);
    };
    (void)runtime_.spawn(store(std::move(task), slot, done));
    if (!pump_until([&] { return done->load(); })) return std::nullopt;
    return *slot;
  }

  std::vector<std::string> x_ids(const std::string& title) {
    return display_->windows_titled(title);
  }

  Shown shown(const std::string& x_id) { return display_->shown(x_id); }

  // Waits until the single window titled `title` shows as `expected`.
  ::testing::AssertionResult shows(const std::string& title, const Shown& expected) {
    Shown last;
    const bool reached = pump_until([&] {
      const std::vector<std::string> ids = x_ids(title);
      if (ids.size() != 1) return false;
      last = shown(ids.front());
      return last == expected;
    });
    if (reached) return ::testing::AssertionSuccess();
    std::ostringstream text;
    PrintTo(last, &text);
    return ::testing::AssertionFailure() << title << " shows " << text.str();
  }

  // Waits until the single window titled `title` is (or is not) viewable.
  bool viewable_becomes(const std::string& title, bool viewable) {
    return pump_until([&] {
      const std::vector<std::string> ids = x_ids(title);
      return ids.size() == 1 && shown(ids.front()).viewable == viewable;
    });
  }

  // The X id (decimal) of the window that has the focus, as the window manager
  // announces it.
  std::string active_window() {
    const std::string out = display_->run("xprop -root _NET_ACTIVE_WINDOW");
    const std::size_t at = out.find("# 0x");
    if (at == std::string::npos) return {};
    return std::to_string(std::stoul(out.substr(at + 2), nullptr, 16));
  }

  // This process's mapped GTK window titled `title`, or null.
  static GtkWidget* mapped_toplevel(const std::string& title) {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* at = toplevels; at != nullptr; at = at->next) {
      const char* own = gtk_window_get_title(GTK_WINDOW(at->data));
      if (own != nullptr && own == title && gtk_widget_get_mapped(GTK_WIDGET(at->data))) {
        found = GTK_WIDGET(at->data);
      }
    }
    g_list_free(toplevels);
    return found;
  }

  // Hands the window manager the size hints of a window fixed at `width` by `height`.
  static void set_fixed_size_hints(GtkWidget* window, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gdk_window_set_geometry_hints(
        gtk_widget_get_window(window), &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }

  // Creates the boot bar and shows it as it shows to a signed-in user.
  void open_bar() {
    ASSERT_TRUE(window::create_boot_main_window(desktop()).has_value());
    const std::optional<Status> opened =
        finish(window::show_main_window(desktop_, true, false, signed_in_links()));
    ASSERT_TRUE(opened.has_value());
    ASSERT_TRUE(opened->has_value()) << opened->error();
  }

  static window::links::Links signed_in_links() {
    window::links::Links links = window::links::defaults();
    links.signed_in = []() -> boost::asio::awaitable<Result<bool>> { co_return true; };
    return links;
  }

  static window_test::XDisplay* display_;
  static std::shared_ptr<pd::Desktop> desktop_;
  core::async::Runtime runtime_{{.threads = 1}};
};

window_test::XDisplay* WindowsOnX::display_ = nullptr;
std::shared_ptr<pd::Desktop> WindowsOnX::desktop_;

TEST_F(WindowsOnX, the_monitor_and_its_work_area_come_from_the_display) {
  const Result<std::vector<pd::Monitor>> monitors = desktop().monitors();
  ASSERT_TRUE(monitors.has_value()) << monitors.error();
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ(monitors->front().bounds, (pd::PhysicalRect{{0, 0}, {1024, 700}}));
  EXPECT_EQ(monitors->front().work_area, (pd::PhysicalRect{{40, 0}, {984, 700}}));
  EXPECT_TRUE(monitors->front().is_primary);
}

TEST_F(WindowsOnX, the_assist_bar_and_its_page_heights_fit_the_monitor) {
  ASSERT_NO_FATAL_FAILURE(open_bar());
  // (1024 - 600) / 2 on the monitor, not on the 3200-pixel screen.
  EXPECT_TRUE(shows("BrisVale", {212, 54, 600, 54, true}));
  const std::vector<std::string> ids = x_ids("BrisVale");
  ASSERT_EQ(ids.size(), 1u);
  const int left = shown(ids.front()).x;

  // Each move starts from where the window is, so the first is let land.
  ASSERT_TRUE(window::move_window(desktop(), "up", 50).has_value());
  EXPECT_TRUE(shows("BrisVale", {left, 4, 600, 54, true}));
  ASSERT_TRUE(window::move_window(desktop(), "left", -8).has_value());
  EXPECT_TRUE(shows("BrisVale", {left + 8, 4, 600, 54, true}));

  // Taller than the work area allows: 700 - 48; the top edge stays. (From 54
  // down the window would not fit on the monitor, and the window manager would
  // move it up.)
  ASSERT_TRUE(window::set_window_height(desktop(), "main", 5000).has_value());
  EXPECT_TRUE(shows("BrisVale", {left + 8, 4, 640, 652, true}));
  ASSERT_TRUE(window::set_window_height(desktop(), "main", 300).has_value());
  EXPECT_TRUE(shows("BrisVale", {left + 8, 4, 640, 300, true}));
}

// Just after the map the window manager's frame may still be at 0,0 and a pixel wide, and the
// first configure says so. The bar's page resizes around the place it reads; had it read that,
// it would have pushed the bar half off the left edge.
TEST_F(WindowsOnX, a_bar_that_just_showed_reads_and_reports_only_where_it_was_sent) {
  ASSERT_TRUE(window::create_boot_main_window(desktop()).has_value());
  std::vector<std::pair<pd::PhysicalPosition, pd::PhysicalSize>> reads;
  std::vector<pd::PhysicalPosition> reported;
  // From the show on (the bar waits far off screen until then).
  const auto read = [&] {
    const std::optional<pd::WindowInfo> info = desktop().find_window("main");
    if (!info || !info->visible) return;
    const Result<pd::PhysicalPosition> at = desktop().outer_position("main");
    const Result<pd::PhysicalSize> size = desktop().outer_size("main");
    if (at.has_value() && size.has_value() &&
        (reads.empty() || reads.back() != std::pair{*at, *size})) {
      reads.emplace_back(*at, *size);
    }
  };
  const pd::ListenerId watch = desktop().watch_window("main", [&](pd::WindowChange change) {
    if (change == pd::WindowChange::moved) reported.push_back(*desktop().outer_position("main"));
  });
  auto opened = std::make_shared<std::atomic<bool>>(false);
  (void)runtime_.spawn([](std::shared_ptr<pd::Desktop> d, window::links::Links links,
                          std::shared_ptr<std::atomic<bool>> done) -> boost::asio::awaitable<void> {
    (void)co_await window::show_main_window(std::move(d), true, false, std::move(links));
    done->store(true);
  }(desktop_, signed_in_links(), opened));
  // Every turn of the main loop from the show on, until the display shows the bar in place.
  const auto in_place = [&] {
    const std::vector<std::string> ids = x_ids("BrisVale");
    return ids.size() == 1 && shown(ids.front()) == Shown{212, 54, 600, 54, true};
  };
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  while (!(opened->load() && in_place()) && std::chrono::steady_clock::now() < deadline) {
    for (int turn = 0; turn < 20; ++turn) {
      desktop().run_until([] { return false; }, 1ms);
      read();
    }
  }
  for (int turn = 0; turn < 100; ++turn) {
    desktop().run_until([] { return false; }, 2ms);
    read();
  }
  desktop().unlisten(watch);
  ASSERT_TRUE(opened->load() && in_place());
  for (const auto& [at, size] : reads) {
    EXPECT_EQ(at, (pd::PhysicalPosition{212, 54}));
    EXPECT_EQ(size, (pd::PhysicalSize{600, 54}));
  }
  for (const pd::PhysicalPosition& at : reported) EXPECT_EQ(at, (pd::PhysicalPosition{212, 54}));
}

// Resizes asked in quick succession (the height grip asks once a frame) can reach the window
// manager out of step with the size hints GTK sets with each: having given the bar the height
// asked for, the window manager put it back to the one before, and GTK, having asked already,
// did not ask again. Here the window manager is handed the earlier hints directly.
TEST_F(WindowsOnX, a_bar_put_back_to_an_earlier_height_gets_the_height_last_asked_for) {
  ASSERT_NO_FATAL_FAILURE(open_bar());
  ASSERT_TRUE(shows("BrisVale", {212, 54, 600, 54, true}));
  ASSERT_TRUE(window::set_window_height(desktop(), "main", 485).has_value());
  ASSERT_TRUE(shows("BrisVale", {212, 54, 640, 485, true}));
  ASSERT_TRUE(window::set_window_height(desktop(), "main", 460).has_value());
  ASSERT_TRUE(shows("BrisVale", {212, 54, 640, 460, true}));

  GtkWidget* bar = mapped_toplevel("BrisVale");
  ASSERT_NE(bar, nullptr);
  // What the display says, and what the bar's watchers are told.
  std::vector<int> configured;
  const gulong configure = g_signal_connect(
      bar, "configure-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer into) -> gboolean {
        static_cast<std::vector<int>*>(into)->push_back(event->height);
        return FALSE;
      }),
      &configured);
  std::vector<std::uint32_t> told;
  const pd::ListenerId watch = desktop().watch_window("main", [&](pd::WindowChange change) {
    if (change == pd::WindowChange::resized) told.push_back(desktop().inner_size("main")->height);
  });
  // GTK may still be setting the hints of the last resize: let it finish first.
  (void)desktop().run_until([] { return false; }, 1s);
  set_fixed_size_hints(bar, 640, 485);
  EXPECT_TRUE(pump_until([&] { return std::ranges::find(configured, 485) != configured.end(); }))
      << ::testing::PrintToString(configured);
  EXPECT_TRUE(shows("BrisVale", {212, 54, 640, 460, true}));
  // On its way back the earlier height is not told as a resize.
  EXPECT_EQ(std::ranges::find(told, 485u), told.end()) << ::testing::PrintToString(told);
  desktop().unlisten(watch);
  g_signal_handler_disconnect(bar, configure);
}

// The other form: the window manager read the earlier hints before the last resize, granted it
// at the earlier height, and the bar never showed the height asked for.
TEST_F(WindowsOnX, a_bar_granted_its_last_resize_at_the_earlier_height_gets_the_height_asked_for) {
  ASSERT_NO_FATAL_FAILURE(open_bar());
  ASSERT_TRUE(window::set_window_height(desktop(), "main", 485).has_value());
  ASSERT_TRUE(shows("BrisVale", {212, 54, 640, 485, true}));
  (void)desktop().run_until([] { return false; }, 1s);
  GtkWidget* bar = mapped_toplevel("BrisVale");
  ASSERT_NE(bar, nullptr);
  // Held back, the window manager finds the resize to 460 and, after it, hints for 485.
  display_->signal_window_manager(SIGSTOP);
  ASSERT_TRUE(window::set_window_height(desktop(), "main", 460).has_value());
  (void)desktop().run_until([] { return false; }, 500ms);
  set_fixed_size_hints(bar, 640, 485);
  gdk_display_flush(gdk_display_get_default());
  display_->signal_window_manager(SIGCONT);
  EXPECT_TRUE(shows("BrisVale", {212, 54, 640, 460, true}));
}

TEST_F(WindowsOnX, the_summary_window_fits_the_work_area_and_waits_out_a_capture) {
  ASSERT_TRUE(window::summary::create(desktop()).has_value());
  window::summary::show_centered(desktop());
  // At most 1100 by 700, but no more than the work area less 32 by 48.
  const std::vector<std::string> ids = x_ids("BrisVale");
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_TRUE(pump_until([&] {
    const Shown s = shown(ids.front());
    return s.viewable && s.width == 952 && s.height == 652;
  })) << ::testing::PrintToString(shown(ids.front()));

  window::summary::sync(desktop(), true);
  EXPECT_TRUE(viewable_becomes("BrisVale", false));
  // Not forced, the open commands send the window no request at all.
  ASSERT_TRUE(window::open_summary_window(desktop(), false).has_value());
  ASSERT_TRUE(window::show_summary_window(desktop(), false).has_value());
  EXPECT_FALSE(desktop().find_window("summary")->visible);
  EXPECT_FALSE(shown(ids.front()).viewable);

  ASSERT_TRUE(window::open_summary_window(desktop(), true).has_value());
  EXPECT_TRUE(viewable_becomes("BrisVale", true));
  window::summary::sync(desktop(), false);
}

TEST_F(WindowsOnX, the_dashboard_toggles_from_the_main_thread_and_routes_reach_the_pages) {
  // Synchronous on the main thread: the first toggle builds the window there.
  ASSERT_TRUE(window::dashboard::toggle_dashboard(desktop()).has_value());
  EXPECT_TRUE(viewable_becomes("BrisVale - Dashboard", true));
  ASSERT_TRUE(window::dashboard::toggle_dashboard(desktop()).has_value());
  EXPECT_TRUE(viewable_becomes("BrisVale - Dashboard", false));
  ASSERT_TRUE(window::dashboard::toggle_dashboard(desktop()).has_value());
  EXPECT_TRUE(viewable_becomes("BrisVale - Dashboard", true));
  EXPECT_EQ(x_ids("BrisVale - Dashboard").size(), 1u);

  std::mutex mutex;
  std::vector<std::string> routes;  // guarded by mutex
  desktop().listen(std::string(window::dashboard::route_event), [&](const pd::Event& event) {
    std::lock_guard lock(mutex);
    routes.push_back(event.payload_json);
  });
  const auto route_count = [&] {
    std::lock_guard lock(mutex);
    return routes.size();
  };

  // With the summary window there, the route follows at once; the dashboard hides.
  ASSERT_TRUE(window::summary::create(desktop()).has_value());
  window::dashboard::open_dashboard_to(desktop_, "/settings", signed_in_links());
  ASSERT_TRUE(pump_until([&] { return route_count() == 1; }));
  EXPECT_TRUE(viewable_becomes("BrisVale - Dashboard", false));
  EXPECT_TRUE(viewable_becomes("BrisVale", true));

  // Without it, the window is built and the route follows on its timer.
  ASSERT_TRUE(desktop().destroy_window("summary").has_value());
  window::dashboard::open_dashboard_to(desktop_, "/about", signed_in_links());
  ASSERT_TRUE(pump_until([&] { return route_count() == 2; }));
  EXPECT_TRUE(viewable_becomes("BrisVale", true));
  std::lock_guard lock(mutex);
  EXPECT_EQ(routes, (std::vector<std::string>{"\"/settings\"", "\"/about\""}));
}

TEST_F(WindowsOnX, the_banner_is_built_once_and_never_takes_the_focus) {
  pd::WindowOptions other;
  other.label = "other";
  other.title = "Other";
  other.inner_size = {300, 200};
  other.position = pd::LogicalPosition{100, 300};
  ASSERT_TRUE(desktop().create_window(other).has_value());
  ASSERT_TRUE(desktop().set_focus("other").has_value());
  ASSERT_TRUE(viewable_becomes("Other", true));
  const std::string other_id = x_ids("Other").front();
  ASSERT_TRUE(pump_until([&] { return active_window() == other_id; }));

  window::banner::show(desktop_);
  // 1024 - 6 - 426 at the top right of the monitor.
  EXPECT_TRUE(shows("BrisVale - Meeting", {592, 6, 426, 114, true}));
  EXPECT_EQ(active_window(), other_id);

  window::banner::hide(desktop(), window::links::defaults());
  EXPECT_TRUE(viewable_becomes("BrisVale - Meeting", false));
  window::banner::show(desktop_);
  EXPECT_TRUE(shows("BrisVale - Meeting", {592, 6, 426, 114, true}));
  EXPECT_EQ(x_ids("BrisVale - Meeting").size(), 1u);
  EXPECT_EQ(active_window(), other_id);
}

}  // namespace
