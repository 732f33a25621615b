/*
 * Checks that audio time is the wall time read once at construction plus the monotonic time
 * elapsed since, in whole milliseconds. A manual clock moves the two time sources apart; the last
 * test runs the shared process clock.
 */
#include "speaker/audio_clock/audio_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

TEST(audio_clock, starts_at_the_wall_time_and_follows_the_monotonic_clock_only) {
  core::clock::ManualClock clock(core::clock::WallTime{1'700'000'000'123ms});
  const speaker::audio_clock::AudioClock audio(clock);
  EXPECT_EQ(audio.base_ms(), 1'700'000'000'123);
  EXPECT_EQ(audio.now_ms(), 1'700'000'000'123);

  clock.advance(1'999'999ns);  // truncated to whole milliseconds
  EXPECT_EQ(audio.now_ms(), 1'700'000'000'124);

  // A wall clock set back an hour (or forward) does not move audio time.
  const std::int64_t before = audio.now_ms();
  clock.set_wall(core::clock::WallTime{1'699'996'400'000ms});
  EXPECT_EQ(audio.now_ms(), before);
  clock.set_wall(core::clock::WallTime{1'800'000'000'000ms});
  // Elapsed time is now 6.999999 ms, which truncates to 6, one already counted in `before`.
  clock.advance(5ms);
  EXPECT_EQ(audio.now_ms(), before + 5);
}

TEST(audio_clock, the_process_clock_never_decreases) {
  std::int64_t last = speaker::audio_clock::now_ms();
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t now = speaker::audio_clock::now_ms();
    // Equal readings pass, since many calls fall within one millisecond.
    ASSERT_GE(now, last);
    last = now;
  }
  EXPECT_EQ(speaker::audio_clock::process_clock().base_ms(),
            speaker::audio_clock::process_clock().base_ms());
}

}  // namespace
