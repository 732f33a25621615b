#include "meeting_detector/state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using meeting_detector::MeetingApp;
using meeting_detector::state::MeetingDetectorState;
using meeting_detector::state::TakeOutcome;

struct TakeCase {
  std::string name;
  std::chrono::milliseconds age;
  bool visible;
  TakeOutcome outcome;
};

class DetectorStateTakeTest : public ::testing::TestWithParam<TakeCase> {};

TEST_P(DetectorStateTakeTest, take_decides_by_age_then_visibility_and_empties_the_queue) {
  core::clock::ManualClock clock;
  MeetingDetectorState state(clock);
  state.queue_start_capture_request();
  clock.advance(GetParam().age);
  EXPECT_EQ(state.take_start_capture_request(GetParam().visible), GetParam().outcome);
  EXPECT_EQ(state.take_start_capture_request(true), TakeOutcome::nothing_queued);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectorStateTakeTest,
    ::testing::Values(TakeCase{"fresh_visible", 0ms, true, TakeOutcome::taken},
                      TakeCase{"exactly_30s", 30s, true, TakeOutcome::taken},
                      TakeCase{"just_over_30s", 30001ms, true, TakeOutcome::expired},
                      TakeCase{"hidden_fresh", 1s, false, TakeOutcome::bar_not_visible},
                      TakeCase{"expiry_before_visibility", 31s, false, TakeOutcome::expired}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(DetectorState, nothing_queued_is_neither_taken_nor_refused) {
  core::clock::ManualClock clock;
  MeetingDetectorState state(clock);
  EXPECT_EQ(state.take_start_capture_request(true), TakeOutcome::nothing_queued);
  EXPECT_FALSE(state.return_start_capture_request());
}

TEST(DetectorState, a_returned_request_keeps_its_first_queueing_time) {
  core::clock::ManualClock clock;
  MeetingDetectorState state(clock);
  state.queue_start_capture_request();
  ASSERT_EQ(state.take_start_capture_request(true), TakeOutcome::taken);
  clock.advance(25s);
  EXPECT_TRUE(state.return_start_capture_request());
  EXPECT_FALSE(state.return_start_capture_request());
  clock.advance(5s + 1ms);
  EXPECT_EQ(state.take_start_capture_request(true), TakeOutcome::expired);
}

TEST(DetectorState, a_return_replaces_a_request_queued_while_claimed) {
  core::clock::ManualClock clock;
  MeetingDetectorState state(clock);
  state.queue_start_capture_request();
  ASSERT_EQ(state.take_start_capture_request(true), TakeOutcome::taken);
  clock.advance(20s);
  state.queue_start_capture_request();  // newer, fresh for 30 s more
  ASSERT_TRUE(state.return_start_capture_request());
  clock.advance(11s);  // the older request is now 31 s old
  EXPECT_EQ(state.take_start_capture_request(true), TakeOutcome::expired);
}

TEST(DetectorState, clear_forgets_both_the_queued_and_the_claimed_request) {
  core::clock::ManualClock clock;
  MeetingDetectorState state(clock);
  state.queue_start_capture_request();
  ASSERT_EQ(state.take_start_capture_request(true), TakeOutcome::taken);
  state.queue_start_capture_request();
  state.clear_start_capture_request();
  EXPECT_EQ(state.take_start_capture_request(true), TakeOutcome::nothing_queued);
  EXPECT_FALSE(state.return_start_capture_request());
}

TEST(DetectorState, cooldowns_are_per_app_and_restart_on_a_later_dismissal) {
  core::clock::ManualClock clock;
  MeetingDetectorState state(clock);
  state.set_cooldown(MeetingApp::Zoom);
  EXPECT_TRUE(state.is_in_cooldown(MeetingApp::Zoom));
  EXPECT_FALSE(state.is_in_cooldown(MeetingApp::Teams));
  clock.advance(200s);
  state.set_cooldown("Zoom");
  clock.advance(200s);
  EXPECT_TRUE(state.is_in_cooldown(MeetingApp::Zoom));
  clock.advance(100s);  // exactly 300 s after the second dismissal: over
  EXPECT_FALSE(state.is_in_cooldown(MeetingApp::Zoom));
}

TEST(DetectorState, the_pending_banner_holds_the_last_app_until_cleared) {
  MeetingDetectorState state;
  EXPECT_EQ(state.pending_banner(), std::nullopt);
  state.set_pending_banner(MeetingApp::Zoom);
  state.set_pending_banner(MeetingApp::GoogleMeet);
  EXPECT_EQ(state.pending_banner(), "Google Meet");
  state.clear_pending_banner();
  EXPECT_EQ(state.pending_banner(), std::nullopt);
}

}  // namespace
