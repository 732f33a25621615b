/*
 * Feeds the microphone guard synthetic frames and checks how it raises a quiet talker's level.
 * Once armed, the guard learns a speech peak from confirmed frames, engages, and moves its gain
 * step by step towards a target. The process call changes the frame in place, so the tests build a
 * new frame for nearly every call. A second argument carries the level of the reference signal,
 * and an active reference takes the gain away.
 */
#include "speaker/mic_level_guard/mic_level_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

namespace mlg = speaker::mic_level_guard;
using Kind = mlg::GuardEvent::Kind;

std::array<float, 160> guard_frame(float peak) {
  std::array<float, 160> f{};
  // Every fourth sample reaches the full peak and the others half of it with changing signs, so
  // the frame's largest magnitude is exactly the peak asked for.
  for (std::size_t i = 0; i < f.size(); ++i)
    f[i] = (i % 2 == 0 ? peak : -peak) * (i % 4 == 0 ? 1.0f : 0.5f);
  return f;
}

float guard_peak(const std::array<float, 160>& f) {
  float p = 0;
  for (const float s : f) p = std::max(p, std::abs(s));
  return p;
}

// A quiet room (the noise floor), then a quiet talker at peak 0.02 until the
// guard engages; answers the number of talker frames it took.
int engage_quiet_talker(mlg::MicLevelGuard& guard) {
  // These frames must come first: they give the guard a room level from which the talker at ten
  // times the peak stands out.
  for (int i = 0; i < 20; ++i) {
    auto f = guard_frame(0.002f);
    (void)guard.process(f, 0.0f);
  }
  for (int i = 1; i <= 200; ++i) {
    auto f = guard_frame(0.02f);
    const mlg::GuardEvent e = guard.process(f, 0.0f);
    if (e.kind == Kind::engaged) {
      EXPECT_FLOAT_EQ(e.speech_peak, 0.02f);
      // Gain 10 would bring the talker's 0.02 up to 0.2.
      EXPECT_FLOAT_EQ(e.target_gain, 10.0f);
      return i;
    }
  }
  // The guard did not engage within 200 talker frames; callers compare the result with 0 or with
  // the exact count.
  return -1;
}

TEST(mic_level_guard, unarmed_leaves_the_frame_exactly_as_it_was) {
  mlg::MicLevelGuard guard;
  auto f = guard_frame(0.02f);
  const auto before = f;
  // The same frame goes through 300 times, so even a tiny change per call would add up and show.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(guard.process(f, 0.0f).kind, Kind::none);
  EXPECT_EQ(f, before);
}

TEST(mic_level_guard, a_quiet_talker_is_raised_towards_gain_10_in_2_db_steps) {
  mlg::MicLevelGuard guard;
  guard.set_armed(true);
  // Seven loud frames confirm speech; the hundredth confirmed frame decides.
  EXPECT_EQ(engage_quiet_talker(guard), 107);
  EXPECT_NEAR(guard.gain(), 1.259f, 1e-4f) << "the first step is taken on the deciding frame";
  float previous = guard.gain();
  // Gain 10 is 20 dB, ten steps of 2 dB. One was taken on the deciding frame and nine remain, so
  // fifteen frames are enough and the last ones show that the gain stops at its target.
  for (int i = 0; i < 15; ++i) {
    auto f = guard_frame(0.02f);
    (void)guard.process(f, 0.0f);
    EXPECT_LE(guard.gain(), previous * 1.2591f) << i;
    // The frame is scaled by the gain as it stands after the call, so the step of a frame already
    // applies to that frame.
    EXPECT_NEAR(guard_peak(f), 0.02f * guard.gain(), 1e-5f);
    previous = guard.gain();
  }
  EXPECT_NEAR(guard.gain(), 10.0f, 1e-3f);
}

TEST(mic_level_guard, an_active_reference_drops_the_gain_at_once) {
  mlg::MicLevelGuard guard;
  guard.set_armed(true);
  ASSERT_GT(engage_quiet_talker(guard), 0);
  for (int i = 0; i < 15; ++i) {
    auto f = guard_frame(0.02f);
    (void)guard.process(f, 0.0f);
  }
  ASSERT_GT(guard.gain(), 9.0f);
  auto first = guard_frame(0.02f);
  (void)guard.process(first, 0.01f);
  EXPECT_FALSE(guard.ref_active()) << "one active reference frame is not enough";
  auto second = guard_frame(0.02f);
  (void)guard.process(second, 0.01f);
  EXPECT_TRUE(guard.ref_active());
  // The gain falls from about 10 straight to 1, without the 2 dB steps used on the way up.
  EXPECT_EQ(guard.gain(), 1.0f);
  EXPECT_EQ(second, guard_frame(0.02f)) << "echo residue is not amplified";
}

TEST(mic_level_guard, a_loud_frame_is_capped_at_0_89) {
  mlg::MicLevelGuard guard;
  guard.set_armed(true);
  ASSERT_GT(engage_quiet_talker(guard), 0);
  for (int i = 0; i < 15; ++i) {
    auto f = guard_frame(0.02f);
    (void)guard.process(f, 0.0f);
  }
  // A pause, then one loud frame: not yet confirmed speech, so the held speech
  // peak and the gain stay.
  auto pause = guard_frame(0.002f);
  (void)guard.process(pause, 0.0f);
  auto loud = guard_frame(0.5f);
  (void)guard.process(loud, 0.0f);
  // 0.5 x 10 would be 5, far beyond full scale, so this frame gets 0.89 / 0.5 = 1.78.
  EXPECT_NEAR(guard_peak(loud), 0.89f, 1e-5f) << "multiplied by 1.78, not by 10";
  EXPECT_NEAR(guard.gain(), 10.0f, 1e-3f) << "the stored gain stays";
}

TEST(mic_level_guard, rearming_starts_the_speech_tracking_over) {
  mlg::MicLevelGuard guard;
  guard.set_armed(true);
  ASSERT_GT(engage_quiet_talker(guard), 0);
  // The guard is already armed here, yet arming it again still clears the gain, the speech peak
  // and the frame count.
  guard.set_armed(true);
  EXPECT_FALSE(guard.engaged());
  EXPECT_FALSE(guard.has_speech_peak());
  EXPECT_EQ(guard.gain(), 1.0f);
  EXPECT_EQ(guard.speech_frames(), 0u);
}

TEST(mic_level_guard, a_louder_talker_releases_the_guard) {
  mlg::MicLevelGuard guard;
  guard.set_armed(true);
  ASSERT_GT(engage_quiet_talker(guard), 0);
  bool released = false;
  // Ends at the first release event; the bound of 2000 frames turns a guard that never lets go
  // into a failed check.
  for (int i = 0; i < 2000 && !released; ++i) {
    auto f = guard_frame(0.1f);
    released = guard.process(f, 0.0f).kind == Kind::released;
  }
  EXPECT_TRUE(released);
  EXPECT_FALSE(guard.engaged());
}

}  // namespace
