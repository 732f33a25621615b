/*
 * Drives a SpeakerRecovery through failures, reopened streams and sample counts, and checks the
 * retry tickets, delays and desktop events that come out. The fixture's fail() runs one
 * schedule_retry to its end with a fake sleep, so no real time passes: each delay is noted in
 * delays_ and added to clock_, which the recovery was built with. Events reach heard_ through a
 * listener on the fake desktop, and the tests count them by name. The last test stands apart and
 * checks how a device identifier becomes a route label.
 */
#include "speaker/runtime/system_capture/recovery.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <string>
#include <vector>

#include "speaker/runtime/system_capture/route_label.h"
#include "support/fake_desktop.h"

namespace speaker::runtime::system_capture {
namespace {

using namespace std::chrono_literals;
namespace pd = platform::desktop;

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::shared_ptr<pd::Desktop>(pd::fake::create({}));
    desktop_->listen_all([this](const pd::Event& e) { heard_.push_back(e.name); });
    recovery_ = std::make_shared<SpeakerRecovery>(capture_common::App{desktop_, nullptr}, clock_);
  }
  // One failure; the sleep moves the clock by its delay (or is cancelled).
  std::optional<RetryTicket> fail(const std::string& reason, bool cancel = false) {
    // A fresh context for each call: run() returns once the coroutine has finished, so get() finds
    // its result ready, or rethrows what the coroutine threw.
    boost::asio::io_context context;
    // A lambda coroutine reads its captures through the closure object, so the closure has to live
    // until the awaited sleep is done.
    RetrySleep sleep = [this,
                        cancel](std::chrono::nanoseconds delay) -> boost::asio::awaitable<bool> {
      delays_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
      clock_.advance(delay);
      // False stands for a wait that was cut short; the delay has been recorded and the clock
      // moved by then all the same.
      co_return !cancel;
    };
    auto future = boost::asio::co_spawn(context, schedule_retry(recovery_, reason, sleep),
                                        boost::asio::use_future);
    context.run();
    return future.get();
  }
  std::size_t count(const std::string& event) const {
    return static_cast<std::size_t>(std::count(heard_.begin(), heard_.end(), event));
  }

  // Declared before recovery_, so it is destroyed after the object that was given it.
  core::clock::ManualClock clock_;
  std::shared_ptr<pd::Desktop> desktop_;
  std::shared_ptr<SpeakerRecovery> recovery_;
  std::vector<std::string> heard_;
  std::vector<std::int64_t> delays_;
};

TEST_F(RecoveryTest, DelaysDoubleToTwoSecondsUntilTheThirtySecondCut) {
  std::optional<RetryTicket> ticket;
  std::uint32_t attempts = 0;
  while ((ticket = fail("init_failed"))) {
    ++attempts;
    EXPECT_EQ(ticket->episode, 1u);
    EXPECT_EQ(ticket->attempt, attempts);
  }
  // Keeps begin() + 5 below inside the vector.
  ASSERT_GE(delays_.size(), 5u);
  EXPECT_EQ(std::vector<std::int64_t>(delays_.begin(), delays_.begin() + 5),
            (std::vector<std::int64_t>{250, 500, 1000, 2000, 2000}));
  // Only the fake sleep moves the clock here, so the sum of the delays is also the time the
  // episode has taken.
  std::int64_t total = 0;
  for (const auto d : delays_) total += d;
  EXPECT_LE(total, 30000);
  EXPECT_EQ(count("audio-device-change-started"), 1u);
  EXPECT_EQ(count("audio-capture-integrity-error"), 1u);
  EXPECT_EQ(heard_.back(), "audio-capture-integrity-error");
}

// No failure came first, so there is nothing to recover from: even a million samples, over 20 s at
// 48000, raise no event.
TEST_F(RecoveryTest, TheFirstStreamIsNeverAwaited) {
  recovery_->stream_opened(48000);
  recovery_->count_samples(1'000'000);
  EXPECT_EQ(count("audio-device-change-recovered"), 0u);
}

// Half of 44100 is 22050: 22049 samples fall one short, the next one completes the recovery, and
// later samples don't announce it again.
TEST_F(RecoveryTest, AReopenedStreamRecoversAtHalfItsRate) {
  ASSERT_TRUE(fail("device_changed"));
  recovery_->stream_opened(44100);
  EXPECT_TRUE(recovery_->awaiting_frames());
  recovery_->count_samples(22049);
  EXPECT_EQ(count("audio-device-change-recovered"), 0u);
  recovery_->count_samples(1);
  EXPECT_EQ(count("audio-device-change-recovered"), 1u);
  recovery_->count_samples(100000);
  EXPECT_EQ(count("audio-device-change-recovered"), 1u);
}

// The threshold is 24000 samples. Had the first 20000 been kept, the second 20000 would cross it;
// counted from zero, it takes the last 4000 to get there.
TEST_F(RecoveryTest, ASecondReopenCountsFromZero) {
  ASSERT_TRUE(fail("device_changed"));
  recovery_->stream_opened(48000);
  recovery_->count_samples(20000);
  ASSERT_TRUE(fail("stream_ended"));
  recovery_->stream_opened(48000);
  recovery_->count_samples(20000);
  EXPECT_EQ(count("audio-device-change-recovered"), 0u);
  recovery_->count_samples(4000);
  EXPECT_EQ(count("audio-device-change-recovered"), 1u);
}

// A failure 5 s after the recovery continues episode 1 as attempt 2, with no second start event.
// One 12 s after the next recovery opens episode 2 at attempt 1, and the delay falls back to 250
// ms.
TEST_F(RecoveryTest, FailuresAfterARecoveryContinueOrOpenAnEpisode) {
  ASSERT_TRUE(fail("device_changed"));
  recovery_->stream_opened(16000);
  recovery_->count_samples(8000);
  clock_.advance(5s);
  auto continued = fail("device_changed");
  ASSERT_TRUE(continued);
  EXPECT_EQ(continued->episode, 1u);
  EXPECT_EQ(continued->attempt, 2u);
  EXPECT_EQ(count("audio-device-change-started"), 1u);
  recovery_->stream_opened(16000);
  recovery_->count_samples(8000);
  clock_.advance(12s);
  auto fresh = fail("device_changed");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, (RetryTicket{2, 1}));
  EXPECT_EQ(delays_.back(), 250);
  EXPECT_EQ(count("audio-device-change-started"), 2u);
}

TEST_F(RecoveryTest, ACancelledWaitGivesNoTicket) { EXPECT_FALSE(fail("device_changed", true)); }

TEST(RouteLabel, NormalisesAndHashesTheIdentifier) {
  struct Case {
    std::optional<std::string> id;
    std::string label;
  };
  const Case cases[] = {
      {std::nullopt, "system_default_output"},
      {"", "system_default_output"},
      {"  \t ", "system_default_output"},
      {" default ", "system_default_output"},
      {"abc", "selected_endpoint:dev-1a47e90b"},
      {" abc\n", "selected_endpoint:dev-1a47e90b"},
      {"Default", route_label(std::string("Default"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.value_or("(none)"));
    EXPECT_EQ(route_label(c.id), c.label);
  }
  // The comparison with "default" is case-sensitive, so "Default" counts as a real identifier and
  // gets a hashed label. These two checks pin that, as the table row takes its expected label from
  // route_label itself.
  EXPECT_EQ(normalize_device_id(std::string("Default")), "Default");
  EXPECT_NE(route_label(std::string("Default")), "system_default_output");
}

}  // namespace
}  // namespace speaker::runtime::system_capture
