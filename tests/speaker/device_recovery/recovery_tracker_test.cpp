/*
 * Drives the recovery tracker with failures at chosen times and checks whether it grants a retry
 * or gives up. Failures belong to a numbered episode that lasts 30 s from its first failure, and
 * the delay grows with each attempt until it reaches a cap. Marking a recovery keeps the episode
 * for a while, so that a quick new failure continues it.
 */
#include "speaker/device_recovery/recovery_tracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

namespace {

namespace dr = speaker::device_recovery;
using namespace std::chrono_literals;

const dr::Instant t0{std::chrono::hours(1)};

// For any other decision it records a test failure and returns a default Retry, so the test
// carries on where std::get would throw.
dr::Retry retry(const dr::RecoveryDecision& d) {
  EXPECT_TRUE(std::holds_alternative<dr::Retry>(d));
  return std::holds_alternative<dr::Retry>(d) ? std::get<dr::Retry>(d) : dr::Retry{};
}

TEST(recovery_tracker, retries_back_off_and_the_window_ends_the_episode) {
  dr::RecoveryTracker tracker;
  EXPECT_FALSE(tracker.has_episode());
  EXPECT_EQ(retry(tracker.on_failure(t0, "device_lost")),
            (dr::Retry{1, 1, 250ms, 0ns, true, false}));
  struct Step {
    std::chrono::milliseconds at;
    std::chrono::milliseconds delay;
  };
  // The delay doubles from the first 250 ms to 500, 1000 and 2000 ms and then stays at 2000 ms.
  const Step steps[] = {{1ms, 500ms}, {2ms, 1000ms}, {3ms, 2000ms}, {4ms, 2000ms}, {5ms, 2000ms}};
  std::uint32_t attempt = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at.count());
    const dr::Retry r = retry(tracker.on_failure(t0 + s.at, "again"));
    EXPECT_EQ(r.attempt, ++attempt);
    EXPECT_EQ(r.delay, s.delay);
    EXPECT_EQ(r.episode, 1u);
    EXPECT_FALSE(r.started);
  }
  // At 28.5 s only what is left of the window is granted.
  const dr::Retry late = retry(tracker.on_failure(t0 + 28500ms, "late"));
  // 30 s less 28.5 s leaves 1500 ms, below the 2000 ms that the backoff would give.
  EXPECT_EQ(late.delay, 1500ms);
  EXPECT_EQ(late.elapsed, 28500ms);
  // At 30 s the episode is exhausted with the attempts granted so far.
  const auto end = tracker.on_failure(t0 + 30s, "final");
  ASSERT_TRUE(std::holds_alternative<dr::Exhausted>(end));
  // The report keeps the first and the last reason and drops those between. attempt is 6 after the
  // loop and the late retry was the seventh, hence attempt + 1; the failure that ends the episode
  // is not counted.
  EXPECT_EQ(std::get<dr::Exhausted>(end),
            (dr::Exhausted{"device_lost", "final", 30s, 1, attempt + 1}));
  EXPECT_FALSE(tracker.has_episode());
  // The next failure opens episode 2.
  EXPECT_EQ(retry(tracker.on_failure(t0 + 31s, "next")),
            (dr::Retry{2, 1, 250ms, 0ns, true, false}));
}

TEST(recovery_tracker, failures_after_a_recovery_mark) {
  struct Case {
    std::chrono::milliseconds after_mark;
    std::uint64_t episode;
    std::uint32_t attempt;
    bool started;
    bool refailed;
  };
  // Ten seconds after the mark is the border: at 9999 ms the failure is attempt 3 of episode 1,
  // after the two below, while at 10000 ms it opens episode 2.
  const Case cases[] = {
      {5000ms, 1, 3, false, true},
      {9999ms, 1, 3, false, true},
      {10000ms, 2, 1, true, false},
      {20000ms, 2, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after_mark.count());
    dr::RecoveryTracker tracker;
    (void)tracker.on_failure(t0, "first");
    (void)tracker.on_failure(t0 + 100ms, "second");
    const auto recovered = tracker.mark_recovered(t0 + 1s);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->episode, 1u);
    EXPECT_EQ(recovered->attempts, 2u);
    // Measured from the first failure at t0, not from the second at 100 ms.
    EXPECT_EQ(recovered->elapsed, 1s);
    EXPECT_TRUE(tracker.is_recovered());
    EXPECT_FALSE(tracker.mark_recovered(t0 + 2s).has_value());  // already marked

    const dr::Retry r = retry(tracker.on_failure(t0 + 1s + c.after_mark, "again"));
    EXPECT_EQ(r.episode, c.episode);
    EXPECT_EQ(r.attempt, c.attempt);
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(r.refailed_after_recovery, c.refailed);
    // A new failure clears the recovered state, whether it continues the episode or opens another.
    EXPECT_FALSE(tracker.is_recovered());
  }
}

TEST(recovery_tracker, marking_without_an_episode_changes_nothing) {
  dr::RecoveryTracker tracker;
  EXPECT_FALSE(tracker.mark_recovered(t0).has_value());
  EXPECT_EQ(tracker.episodes(), 0u);
  // A clock that ran backwards counts as no time elapsed.
  (void)tracker.on_failure(t0, "a");
  // t0 - 5s lies before the episode began; the elapsed time is held at zero and does not go
  // negative.
  EXPECT_EQ(retry(tracker.on_failure(t0 - 5s, "b")).elapsed, 0ns);
}

}  // namespace
