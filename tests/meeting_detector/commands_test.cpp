// The detector's commands on the recording fake desktop.
#include "meeting_detector/commands.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/fake_desktop.h"

namespace {

using namespace std::chrono_literals;
namespace commands = meeting_detector::commands;
namespace fake = platform::desktop::fake;

class DetectorCommandsTest : public ::testing::Test {
 protected:
  void add_main(bool visible) {
    platform::desktop::WindowOptions options;
    options.label = "main";
    options.visible = visible;
    ASSERT_TRUE(desktop_->create_window(options).has_value());
  }

  core::clock::ManualClock clock_;
  std::shared_ptr<meeting_detector::state::MeetingDetectorState> state_ =
      std::make_shared<meeting_detector::state::MeetingDetectorState>(clock_);
  std::shared_ptr<fake::FakeDesktop> desktop_ =
      std::shared_ptr<fake::FakeDesktop>(fake::create({}));
};

TEST_F(DetectorCommandsTest, the_pending_banner_is_null_until_a_banner_shows) {
  EXPECT_EQ(commands::get_pending_meeting_banner(state_), std::nullopt);
  state_->set_pending_banner(meeting_detector::MeetingApp::Zoom);
  const auto banner = commands::get_pending_meeting_banner(state_);
  ASSERT_TRUE(banner.has_value());
  EXPECT_EQ(core::json::write(*banner), R"({"app":"Zoom"})");
}

TEST_F(DetectorCommandsTest, only_a_visible_main_window_takes_the_request) {
  state_->queue_start_capture_request();
  EXPECT_FALSE(commands::take_pending_start_capture_request(desktop_, state_));  // no window
  state_->queue_start_capture_request();
  add_main(false);
  EXPECT_FALSE(commands::take_pending_start_capture_request(desktop_, state_));
  state_->queue_start_capture_request();
  ASSERT_TRUE(desktop_->show("main").has_value());
  EXPECT_TRUE(commands::take_pending_start_capture_request(desktop_, state_));
  EXPECT_FALSE(commands::take_pending_start_capture_request(desktop_, state_));
}

TEST_F(DetectorCommandsTest, a_returned_request_can_be_taken_again_while_fresh) {
  add_main(true);
  state_->queue_start_capture_request();
  ASSERT_TRUE(commands::take_pending_start_capture_request(desktop_, state_));
  commands::return_start_capture_request(state_);
  commands::return_start_capture_request(state_);  // nothing claimed any more
  clock_.advance(30s);
  EXPECT_TRUE(commands::take_pending_start_capture_request(desktop_, state_));
}

}  // namespace
