/*
 * Pushes base64 WAV chunks into a RollingBuffer and checks what each push reports: Buffering with
 * the seconds held, Ready with the collected samples, or an error. Time comes from a ManualClock
 * that moves only on advance(), so gaps of ten seconds cost no waiting. Every case starts with its
 * own clock and buffer, so no samples or times carry over. Chunks are 16 kHz mono: 16000 samples
 * count as 1.0 s, and 96000 samples, or 6 s, give Ready.
 */
#include "speaker_verification/audio_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "speaker_verification/audio_fixture.h"

namespace speaker_verification::audio_buffer {
namespace {

using std::chrono::milliseconds;

std::string chunk_of(std::size_t samples, std::uint32_t seed = 1) {
  return sv_test::base64(sv_test::wav16(sv_test::voice_like(samples, seed)));
}

// Returns -1 when the push gave something other than Buffering. No real duration is negative, so
// the caller's comparison fails as well.
float buffering_seconds(const Result<PushOutcome>& outcome) {
  EXPECT_TRUE(outcome.has_value());
  const auto* b = std::get_if<Buffering>(&*outcome);
  EXPECT_NE(b, nullptr);
  return b ? b->accumulated_seconds : -1.0f;
}

TEST(RollingBuffer, ThreeTwoSecondChunksDrainOnTheThird) {
  core::clock::ManualClock clock;
  RollingBuffer buffer(clock);
  EXPECT_FLOAT_EQ(buffering_seconds(buffer.push_audio_chunk(chunk_of(32000))), 2.0f);
  clock.advance(milliseconds(2000));
  EXPECT_FLOAT_EQ(buffering_seconds(buffer.push_audio_chunk(chunk_of(32000))), 4.0f);
  clock.advance(milliseconds(2000));
  auto third = buffer.push_audio_chunk(chunk_of(32000));
  ASSERT_TRUE(third.has_value());
  // `ready` points into `third`, so `third` has to outlive every use of it below.
  const auto* ready = std::get_if<Ready>(&*third);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->samples.size(), 96000u);
  // The copy is the drained audio; taking it empties the slot.
  auto copy = buffer.take_last_drained();
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, ready->samples);
  EXPECT_FALSE(buffer.take_last_drained().has_value());
  // The next push starts from an empty buffer.
  EXPECT_FLOAT_EQ(buffering_seconds(buffer.push_audio_chunk(chunk_of(16000))), 1.0f);
}

TEST(RollingBuffer, SixSecondsAtOnceAreReadyWhole) {
  core::clock::ManualClock clock;
  RollingBuffer buffer(clock);
  auto out = buffer.push_audio_chunk(chunk_of(96000));
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(std::holds_alternative<Ready>(*out));
  EXPECT_EQ(std::get<Ready>(*out).samples.size(), 96000u);
}

TEST(RollingBuffer, AGapOfMoreThanTenSecondsDropsWhatIsHeld) {
  struct Case {
    milliseconds gap;
    float seconds_after;
  };
  // The limit is strict: after 10001 ms only the new 2 s chunk counts, while after exactly 10000
  // ms the held chunk stays and the sum is 4 s.
  for (const Case c : {Case{milliseconds(10001), 2.0f}, Case{milliseconds(10000), 4.0f},
                       Case{milliseconds(11000), 2.0f}}) {
    core::clock::ManualClock clock;
    RollingBuffer buffer(clock);
    (void)buffer.push_audio_chunk(chunk_of(32000));
    clock.advance(c.gap);
    EXPECT_FLOAT_EQ(buffering_seconds(buffer.push_audio_chunk(chunk_of(32000))), c.seconds_after)
        << c.gap.count() << " ms";
  }
}

TEST(RollingBuffer, ARefusedChunkChangesNothing) {
  core::clock::ManualClock clock;
  RollingBuffer buffer(clock);
  (void)buffer.push_audio_chunk(chunk_of(16000));
  clock.advance(milliseconds(6000));
  auto bad = buffer.push_audio_chunk("%%%");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("Failed to decode base64 audio: "));
  // 11 s after the last good push, 5 s after the refused one: the timer did not restart.
  clock.advance(milliseconds(5000));
  // Had the refused push refreshed the time, the gap would be 5000 ms and the result 2.0.
  EXPECT_FLOAT_EQ(buffering_seconds(buffer.push_audio_chunk(chunk_of(16000))), 1.0f);
}

TEST(RollingBuffer, ARefusedChunkKeepsTheHeldSamples) {
  core::clock::ManualClock clock;
  RollingBuffer buffer(clock);
  (void)buffer.push_audio_chunk(chunk_of(16000));
  clock.advance(milliseconds(1000));
  // "AAAA" is valid base64 for three zero bytes, so unlike "%%%" this chunk is refused for its
  // content.
  EXPECT_FALSE(buffer.push_audio_chunk("AAAA").has_value());
  clock.advance(milliseconds(5000));
  // 1000 + 5000 ms is within the limit, so the first second still counts.
  EXPECT_FLOAT_EQ(buffering_seconds(buffer.push_audio_chunk(chunk_of(16000))), 2.0f);
}

TEST(RollingBuffer, AnEmptyChunkRefreshesTheTime) {
  core::clock::ManualClock clock;
  RollingBuffer buffer(clock);
  (void)buffer.push_audio_chunk(chunk_of(16000));
  clock.advance(milliseconds(9000));
  // A WAV header with no data adds zero samples, so the held 1.0 s is reported unchanged.
  EXPECT_FLOAT_EQ(buffering_seconds(buffer.push_audio_chunk(
                      sv_test::base64(sv_test::riff(1, 1, 16000, 16, {}, 0)))),
                  1.0f);
  clock.advance(milliseconds(9000));
  // The first chunk is now 18 s old; the sum reaches 2.0 only because the empty push counted as
  // activity.
  EXPECT_FLOAT_EQ(buffering_seconds(buffer.push_audio_chunk(chunk_of(16000))), 2.0f);
}

TEST(RollingBuffer, ResetDropsHeldSamplesAndTheDrainedCopy) {
  core::clock::ManualClock clock;
  RollingBuffer buffer(clock);
  buffer.reset();  // nothing held: nothing happens
  (void)buffer.push_audio_chunk(chunk_of(96000));
  (void)buffer.push_audio_chunk(chunk_of(16000));
  // At this point both kinds of state exist: the 6 s push left a drained copy and the 1 s push
  // left held samples. The two checks below cover one each.
  buffer.reset();
  EXPECT_FALSE(buffer.take_last_drained().has_value());
  EXPECT_FLOAT_EQ(buffering_seconds(buffer.push_audio_chunk(chunk_of(16000))), 1.0f);
}

}  // namespace
}  // namespace speaker_verification::audio_buffer
