// The area-selection commands on the fake desktop and a scripted screen: the
// store and the active flag through start, select and close, and the failure
// texts. The commands run on the process's runtime while the test pumps the
// fake's loop.
#include "capture/area.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "support/fake_desktop.h"

namespace {

namespace ca = capture::area;
namespace fake = platform::desktop::fake;
using platform::screen::MonitorArea;
using namespace std::chrono_literals;

class TwoMonitorScreen final : public platform::screen::ScreenSource {
 public:
  Result<std::vector<MonitorArea>> monitors() override {
    return std::vector<MonitorArea>{{"A", 0, 0, 64, 48, true}, {"B", 64, 0, 32, 24, false}};
  }
  Result<platform::screen::Image> capture(const MonitorArea& area) override {
    if (area.name == failing) return error("the server said no");
    return platform::screen::Image{
        area.width, area.height,
        std::vector<std::uint8_t>(static_cast<std::size_t>(area.width) * area.height * 4, 9)};
  }
  std::string failing;
};

template <class T>
boost::asio::awaitable<void> finish_into(boost::asio::awaitable<T> task,
                                         std::shared_ptr<std::optional<T>> out,
                                         std::shared_ptr<std::atomic<bool>> done,
                                         platform::desktop::Desktop* desktop) {
  out->emplace(co_await std::move(task));
  done->store(true);
  (void)desktop->post_to_main([] {});  // wakes the pumping loop
}

template <class T>
T pumped(fake::FakeDesktop& desktop, boost::asio::awaitable<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  (void)core::async::runtime().spawn(finish_into(std::move(task), out, done, &desktop));
  EXPECT_TRUE(desktop.run_until([&] { return done->load(); }, 30s));
  return std::move(**out);
}

struct Selection {
  Selection() {
    EXPECT_TRUE(desktop->create_window({.label = "main", .visible = false}).has_value());
  }
  std::vector<std::string> overlays() const {
    std::vector<std::string> out;
    for (const std::string& label : desktop->window_labels()) {
      if (label.starts_with(ca::overlay_prefix)) out.push_back(label);
    }
    return out;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const fake::Operation& o : desktop->operations()) {
      if (o.kind == "emit") out.push_back(o.detail.substr(0, o.detail.find(' ')));
    }
    return out;
  }
  std::shared_ptr<TwoMonitorScreen> screen = std::make_shared<TwoMonitorScreen>();
  std::shared_ptr<ca::CaptureState> state = std::make_shared<ca::CaptureState>(screen);
  std::shared_ptr<fake::FakeDesktop> desktop = fake::create({});
};

TEST(area_capture, start_select_and_the_store_between) {
  Selection s;
  ASSERT_TRUE(pumped(*s.desktop, ca::start_screen_capture(s.desktop, s.state)).has_value());
  EXPECT_EQ(s.overlays(), (std::vector<std::string>{"capture-overlay-0", "capture-overlay-1"}));
  EXPECT_TRUE(s.desktop->window_state("capture-overlay-0")->focused);
  EXPECT_TRUE(s.state->active.load());
  EXPECT_EQ(s.state->image_count(), 2U);

  // A zero width is refused and the image is gone; the other monitor's stays.
  const auto zero =
      pumped(*s.desktop, ca::capture_selected_area(s.desktop, s.state, {1, 1, 0, 5}, 0));
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error(), "Invalid selection dimensions");
  EXPECT_EQ(s.overlays().size(), 2U);
  const auto gone =
      pumped(*s.desktop, ca::capture_selected_area(s.desktop, s.state, {1, 1, 5, 5}, 0));
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "No captured image found for monitor 0");

  const auto picked =
      pumped(*s.desktop, ca::capture_selected_area(s.desktop, s.state, {30, 20, 50, 50}, 1));
  ASSERT_TRUE(picked.has_value()) << picked.error();
  EXPECT_TRUE(picked->starts_with("iVBORw0KGgo"));  // base64 of the PNG signature
  EXPECT_TRUE(s.overlays().empty());
  EXPECT_EQ(s.state->image_count(), 0U);
  EXPECT_FALSE(s.state->active.load());
  EXPECT_EQ(s.events(), std::vector<std::string>{"captured-selection"});
}

TEST(area_capture, a_second_start_closes_the_first_selection) {
  Selection s;
  ASSERT_TRUE(pumped(*s.desktop, ca::start_screen_capture(s.desktop, s.state)).has_value());
  ASSERT_TRUE(pumped(*s.desktop, ca::start_screen_capture(s.desktop, s.state)).has_value());
  EXPECT_EQ(s.events(), std::vector<std::string>{"capture-closed"});
  EXPECT_EQ(s.overlays().size(), 2U);
  EXPECT_EQ(s.state->image_count(), 2U);

  ca::close_overlay_window(s.desktop, s.state);
  EXPECT_TRUE(s.overlays().empty());
  EXPECT_FALSE(s.state->active.load());
  const auto after =
      pumped(*s.desktop, ca::capture_selected_area(s.desktop, s.state, {0, 0, 5, 5}, 0));
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), "No captured image found for monitor 0");
}

TEST(area_capture, a_failed_monitor_capture_leaves_no_selection_open) {
  Selection s;
  s.screen->failing = "B";
  const auto started = pumped(*s.desktop, ca::start_screen_capture(s.desktop, s.state));
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "Failed to capture monitor 1: the server said no");
  EXPECT_FALSE(s.state->active.load());
  EXPECT_TRUE(s.overlays().empty());

  const auto unavailable = std::make_shared<ca::CaptureState>(nullptr, "cannot open the display");
  const auto refused = pumped(*s.desktop, ca::start_screen_capture(s.desktop, unavailable));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "cannot open the display");
}

}  // namespace
