/*
 * Checks the parts of a continuous run that need no thread: the stream health rules, the bounded
 * sample queue and the closing events. Times are passed in as offsets from one origin and the
 * output comparison is a callback, so limits can be hit to the millisecond. StreamHealth keeps its
 * state between calls, which is why the order of the calls within a test matters. The closing step
 * reports through an emit callback that the test replaces with two lists.
 */
#include "speaker/continuous_capture/continuous/state.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "speaker/capture_common/capture_exit.h"
#include "speaker/continuous_capture/continuous/bounded.h"
#include "speaker/continuous_capture/continuous/finalization.h"

namespace speaker::continuous_capture::continuous {
namespace {

using namespace std::chrono_literals;
using state::StreamHealth;

const core::clock::MonoTime health_origin{std::chrono::hours(1)};

// With a delivery count of 0 even an hour without data is no timeout, and the counter does not
// move.
TEST(StreamHealth, NoDeliveryYetNeverTimesOut) {
  StreamHealth health(health_origin, health_origin);
  EXPECT_FALSE(health.check_timeout(0, health_origin + 1h));
  EXPECT_EQ(health.consecutive_timeouts, 0u);
}

TEST(StreamHealth, TheTenthTimeoutInARowRestarts) {
  StreamHealth health(health_origin, health_origin);
  auto now = health_origin;
  for (int i = 1; i <= 9; ++i) {
    // 501 ms is just past the 500 ms limit, so each check in this loop adds one timeout to the
    // row.
    now += 501ms;
    EXPECT_FALSE(health.check_timeout(5, now)) << i;
  }
  now += 501ms;
  EXPECT_TRUE(health.check_timeout(5, now));
}

TEST(StreamHealth, FrequentChecksStillReachTheTenthTimeout) {
  StreamHealth health(health_origin, health_origin);
  auto now = health_origin;
  bool restarted = false;
  int checks = 0;
  // The cap on checks ends the test with a failure, not a hang, if the restart never comes.
  while (!restarted && checks < 1000) {
    now += 100ms;  // the loop checks every 50 to 100 ms
    restarted = health.check_timeout(5, now);
    ++checks;
  }
  EXPECT_TRUE(restarted);
  // The limit must be exceeded: 500 ms is not yet a timeout, 600 ms is, and the wait then starts
  // over from there. The checks in between must leave the count alone, or it would never reach
  // ten.
  EXPECT_EQ(now - health_origin, 6000ms);  // ten timeouts, each 0.6 s after the last
}

TEST(StreamHealth, ADeliveryResetsTheCount) {
  StreamHealth health(health_origin, health_origin);
  auto now = health_origin + 501ms;
  EXPECT_FALSE(health.check_timeout(5, now));
  now += 501ms;
  EXPECT_FALSE(health.check_timeout(5, now));
  EXPECT_EQ(health.consecutive_timeouts, 2u);
  health.record_delivery(now);
  // Exactly 500 ms after the delivery is still in time, so the count stays at the zero that the
  // delivery set.
  EXPECT_FALSE(health.check_timeout(5, now + 500ms));
  EXPECT_EQ(health.consecutive_timeouts, 0u);
}

// A restart takes three things together: a sample of at most 1e-5, at least 3 s since the last
// sound, and an output that has changed. The last three rows each break one of them.
TEST(StreamHealth, SilenceRestartsOnlyOnAChangedOutput) {
  struct Case {
    const char* name;
    float sample;
    std::chrono::milliseconds after_sound;
    bool changed;
    bool restart;
  };
  const Case cases[] = {
      {"1e-5 is silent", 1e-5f, 3000ms, true, true},
      {"1.01e-5 is sound", 1.01e-5f, 3000ms, true, false},
      {"under 3 s of silence", 0.0f, 2999ms, true, false},
      {"unchanged output", 0.0f, 10000ms, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamHealth health(health_origin, health_origin);
    int queries = 0;
    auto changed = [&](std::string_view uid) {
      ++queries;
      EXPECT_EQ(uid, "speakers");
      return c.changed;
    };
    // The loud sample marks the origin as the moment of the last sound, so after_sound is the
    // exact length of the silence.
    EXPECT_FALSE(health.observe_sample("speakers", 0.5f, health_origin, changed));
    EXPECT_EQ(health.observe_sample("speakers", c.sample, health_origin + c.after_sound, changed),
              c.restart);
  }
}

TEST(StreamHealth, TheOutputIsComparedAtMostOnceASecond) {
  StreamHealth health(health_origin, health_origin);
  int queries = 0;
  auto unchanged = [&](std::string_view) {
    ++queries;
    return false;
  };
  // Offers 200 silent samples, 10 ms apart, from 3.00 s to 4.99 s. The first meets the 3 s limit
  // and asks, the next question comes a second later, and 5.0 s is left out of the loop.
  for (auto t = 3000ms; t < 5000ms; t += 10ms)
    health.observe_sample("speakers", 0.0f, health_origin + t, unchanged);
  EXPECT_EQ(queries, 2);  // at 3.0 s and 4.0 s
}

// The oldest samples go first: 5 old and 3 new with room for 6 lose 1 and 2. Ten new ones push out
// the whole old queue and also their own first four, 10 to 13.
TEST(ExtendBoundedSamples, KeepsTheMostRecent) {
  struct Case {
    const char* name;
    std::size_t added;
    std::uint64_t max;
    std::deque<float> expected;
  };
  const Case cases[] = {
      {"3 new into 5 with max 6", 3, 6, {3, 4, 5, 10, 11, 12}},
      {"10 new with max 6", 10, 6, {14, 15, 16, 17, 18, 19}},
      {"max 0", 3, 0, {}},
      {"room for all", 1, 8, {1, 2, 3, 4, 5, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<float> queue{1, 2, 3, 4, 5};
    std::vector<float> added(c.added);
    // New values start at 10, so they cannot be confused with the old 1 to 5 in a result.
    for (std::size_t i = 0; i < c.added; ++i) added[i] = 10.0f + static_cast<float>(i);
    extend_bounded_samples(queue, added, c.max);
    EXPECT_EQ(queue, c.expected);
  }
}

TEST(FinishCapture, EventsEndWithStoppedInEveryCase) {
  using capture_common::CaptureExit;
  struct Case {
    const char* name;
    std::vector<float> recording;
    std::vector<std::string> events;
    // Left empty when the first payload is not to be compared.
    std::string first_payload;
  };
  const Case cases[] = {
      {"empty recording",
       {},
       {"audio-encoding-error", "continuous-recording-stopped"},
       "\"No audio recorded\""},
      {"a recording",
       std::vector<float>(4800, 0.2f),
       {"continuous-recording-complete", "continuous-recording-stopped"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> events;
    std::vector<std::string> payloads;
    auto emit = [&](std::string_view event, std::string payload) {
      events.emplace_back(event);
      payloads.push_back(std::move(payload));
    };
    // The exit value handed in comes back unchanged, whether or not there was a recording.
    EXPECT_EQ(finalization::finish_capture(emit, 48000, c.recording, CaptureExit::Stopped),
              CaptureExit::Stopped);
    EXPECT_EQ(events, c.events);
    if (!c.first_payload.empty()) {
      EXPECT_EQ(payloads[0], c.first_payload);
    }
    EXPECT_EQ(payloads.back(), "null");
  }
}

}  // namespace
}  // namespace speaker::continuous_capture::continuous
