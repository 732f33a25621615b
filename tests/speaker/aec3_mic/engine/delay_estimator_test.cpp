/*
 * Tests the echo delay estimator, the reference aligner and the canceller that uses them on a
 * synthetic room. The room plays a speech-like signal and builds the microphone frame from the
 * same signal read at an earlier time, so the true lag is known at each sample and may be
 * fractional, stepped or drifting. Render and capture frames go to the code under test in pairs,
 * and its lag, shift or cleaned output is compared with that truth. Generators have fixed seeds,
 * so a repeated run gets the same input.
 */
#include "speaker/aec3_mic/engine/delay_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "speaker/aec3_mic/engine/canceller.h"
#include "speaker/aec3_mic/engine/reference_aligner.h"

namespace delay_fixture {

namespace eng = speaker::aec3_mic::engine;
// At 16000 samples a second, 160 samples are 10 ms; steps and lags below are counted in samples.
constexpr std::size_t frame = 160;
constexpr double rate = 16000.0;

// A speech-like far end that can be read between samples: low-passed noise at
// four times the rate, shaped into syllables of 3 Hz with short pauses.
class FarEnd {
 public:
  explicit FarEnd(double seconds, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    // Four stored values per sample, so 12 s take 768000, plus 64 spare at the end.
    fine_.resize(static_cast<std::size_t>(seconds * rate * 4) + 64);
    float a = 0, b = 0;
    for (float& s : fine_) {
      // Two one-pole low-pass filters in a row; with weights 0.8 and 0.2 a constant input would
      // pass through at its own level.
      a = 0.8f * a + 0.2f * noise(rng);
      b = 0.8f * b + 0.2f * a;
      s = b;
    }
  }
  // The signal at time t (in 16 kHz samples); 0 before the start.
  float at(double t) const {
    // Early in a run the echo asks for times before the start: with a lag of 1654 the first 1654
    // microphone samples hold noise alone.
    if (t < 0) return 0.0f;
    const double x = t * 4;
    const auto i = static_cast<std::size_t>(x);
    if (i + 1 >= fine_.size()) return 0.0f;
    // Linear interpolation between stored values: t = 10.3 gives x = 41.2, so 0.8 of value 41 and
    // 0.2 of value 42.
    const double f = x - static_cast<double>(i);
    const double syllable = std::sin(2.0 * 3.14159265358979 * 3.0 * t / rate);
    // The level runs from 0.3 at a zero of the sine to 1.0 at its peak, and drops to 0 while the
    // sine is at or below -0.3, which makes the pauses.
    const double envelope = syllable > -0.3 ? 0.3 + 0.7 * std::abs(syllable) : 0.0;
    return static_cast<float>(envelope * 2.0 * ((1 - f) * fine_[i] + f * fine_[i + 1]));
  }

 private:
  std::vector<float> fine_;
};

// The echo's lag (in samples) as a function of the time in samples.
using Lag = std::function<double(double)>;

// Feeds `seconds` of far end and its echo (0.5 × far end `lag` samples
// earlier, plus faint room noise) from sample `start`, one frame per step.
struct Room {
  // Twelve seconds bound the total play time of one room; past them the far end reads as 0 and
  // there is nothing to measure.
  FarEnd far{12.0};
  std::mt19937 rng{11};
  std::normal_distribution<float> noise{0.0f, 0.001f};
  // Kept across calls of play(), so a second call continues the same signal and only the lag
  // changes. While a step runs it still points to the first sample of that frame, because it is
  // advanced afterwards.
  std::size_t at = 0;

  template <class Step>
  void play(double seconds, const Lag& lag, Step&& step, bool far_on = true) {
    std::vector<float> render(frame), capture(frame);
    // Rounded down to whole frames: 0.2 s is 3200 samples, or 20 frames.
    const auto frames = static_cast<std::size_t>(seconds * rate) / frame;
    for (std::size_t k = 0; k < frames; ++k, at += frame) {
      for (std::size_t i = 0; i < frame; ++i) {
        const auto t = static_cast<double>(at + i);
        render[i] = far_on ? far.at(t) : 0.0f;
        // The noise stays on when the far end is off, so a silent stretch is faint noise in the
        // microphone against a reference of exact zeros.
        capture[i] = (far_on ? 0.5f * far.at(t - lag(t)) : 0.0f) + noise(rng);
      }
      step(render, capture);
    }
  }
};

Lag fixed(double d) {
  return [d](double) { return d; };
}

}  // namespace delay_fixture

namespace {

using namespace delay_fixture;

TEST(aec3_delay_estimator, finds_a_fixed_lag_to_the_sample) {
  for (const double lag : {40.0, 1654.0, 3300.0, 5100.0}) {
    SCOPED_TRACE(lag);
    eng::DelayEstimator estimator;
    Room room;
    room.play(3.0, fixed(lag), [&](auto& r, auto& c) { estimator.update(r, c); });
    ASSERT_TRUE(estimator.delay().has_value());
    EXPECT_EQ(*estimator.delay(), static_cast<std::size_t>(lag));
    ASSERT_TRUE(estimator.fine_delay().has_value());
    EXPECT_NEAR(*estimator.fine_delay(), lag, 0.25);
    // One change is the first confirmation; a second would mean that the estimate passed through a
    // wrong lag on the way.
    EXPECT_EQ(estimator.changes(), 1u);
  }
}

TEST(aec3_delay_estimator, places_a_lag_between_samples) {
  eng::DelayEstimator estimator;
  Room room;
  room.play(3.0, fixed(800.5), [&](auto& r, auto& c) { estimator.update(r, c); });
  ASSERT_TRUE(estimator.fine_delay().has_value());
  EXPECT_NEAR(*estimator.fine_delay(), 800.5, 0.2);
  ASSERT_TRUE(estimator.delay().has_value());
  // Either whole neighbour, 800 or 801, is 0.5 away and passes.
  EXPECT_NEAR(static_cast<double>(*estimator.delay()), 800.5, 0.6);
}

TEST(aec3_delay_estimator, gives_nothing_without_a_far_end_or_without_an_echo) {
  eng::DelayEstimator silent;
  Room quiet;
  quiet.play(
      3.0, fixed(1000), [&](auto& r, auto& c) { silent.update(r, c); }, false);
  EXPECT_FALSE(silent.delay().has_value()) << "no far end";

  eng::DelayEstimator unrelated;
  Room room;
  // Another seed gives a signal with the same rhythm but unrelated noise, so the shared syllables
  // alone must not be taken for an echo.
  FarEnd other(12.0, 99);
  std::size_t at = 0;
  room.play(3.0, fixed(1000), [&](auto& r, auto& c) {
    // The microphone hears someone else entirely.
    for (std::size_t i = 0; i < frame; ++i) c[i] = 0.5f * other.at(static_cast<double>(at + i));
    at += frame;
    unrelated.update(r, c);
  });
  EXPECT_FALSE(unrelated.delay().has_value()) << "no echo of the far end";
}

TEST(aec3_delay_estimator, follows_a_step_of_the_lag_within_a_second) {
  struct Case {
    double before;
    double after;
  };
  // A lost reference block (+10 ms), a stalled reference (-90 ms) and a
  // dropped microphone block (-10 ms).
  for (const Case c : {Case{1654, 1815}, Case{1815, 375}, Case{2000, 1840}}) {
    SCOPED_TRACE(c.after);
    eng::DelayEstimator estimator;
    Room room;
    room.play(3.0, fixed(c.before), [&](auto& r, auto& m) { estimator.update(r, m); });
    ASSERT_EQ(estimator.delay(), static_cast<std::size_t>(c.before));
    // The same room plays on, so the estimator meets the new lag with its history full of the old
    // one and has 100 frames to switch.
    room.play(1.0, fixed(c.after), [&](auto& r, auto& m) { estimator.update(r, m); });
    EXPECT_EQ(estimator.delay(), static_cast<std::size_t>(c.after));
    // The first lag and the new one make two; a value confirmed in between would make three.
    EXPECT_EQ(estimator.changes(), 2u) << "one confirmation per lag";
  }
}

TEST(aec3_delay_estimator, keeps_its_lag_through_a_silence) {
  eng::DelayEstimator estimator;
  Room room;
  room.play(3.0, fixed(1200), [&](auto& r, auto& c) { estimator.update(r, c); });
  room.play(
      2.0, fixed(1200), [&](auto& r, auto& c) { estimator.update(r, c); }, false);
  EXPECT_EQ(estimator.delay(), std::optional<std::size_t>(1200));
  EXPECT_EQ(estimator.changes(), 1u);
}

TEST(aec3_delay_estimator, tracks_a_drifting_lag) {
  // The echo slips by 1.2 samples a second (75 ppm), as while the sound
  // server adjusts a stream's rate.
  eng::DelayEstimator estimator;
  Room room;
  const Lag drifting = [](double t) { return 1600.0 + 1.2 * t / rate; };
  double worst = 0;
  room.play(8.0, drifting, [&](auto& r, auto& c) {
    estimator.update(r, c);
    // The first two seconds are left out to give the estimator time to find the lag before errors
    // count.
    if (room.at > 2 * 16000 && estimator.fine_delay()) {
      worst = std::max(worst,
                       std::abs(*estimator.fine_delay() - drifting(static_cast<double>(room.at))));
    }
  });
  EXPECT_LT(worst, 1.0) << "within a sample of the drifting lag";
  ASSERT_TRUE(estimator.delay().has_value());
  // After 8 s the lag has moved by 9.6 samples to 1609.6. The whole-sample delay gets a wider
  // margin than the fine one.
  EXPECT_NEAR(static_cast<double>(*estimator.delay()), drifting(8.0 * rate), 2.5);
}

// The aligned reference against the microphone: the lag at which they match
// best over the frames given, to a sample.
std::size_t residual_lag(const std::vector<float>& aligned, const std::vector<float>& mic) {
  std::size_t best = 0;
  double best_sum = -1;
  for (std::size_t lag = 0; lag < 2000; ++lag) {
    double sum = 0;
    for (std::size_t i = 2000; i < mic.size(); ++i)
      sum += static_cast<double>(mic[i]) * aligned[i - lag];
    if (sum > best_sum) {
      best_sum = sum;
      best = lag;
    }
  }
  return best;
}

TEST(aec3_reference_aligner, passes_the_reference_until_a_lag_is_confirmed) {
  eng::ReferenceAligner aligner;
  Room room;
  std::size_t checked = 0;
  room.play(0.2, fixed(1654), [&](auto& r, auto& c) {
    const std::span<const float> out = aligner.align(r, c);
    ASSERT_EQ(out.size(), frame);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), r.begin()));
    ++checked;
  });
  // Shows that the checks in the step really ran: 0.2 s are 20 frames.
  EXPECT_EQ(checked, 20u);
  EXPECT_EQ(aligner.shift(), 0.0);
}

TEST(aec3_reference_aligner, puts_the_echo_at_its_target_and_keeps_it_there_across_a_step) {
  eng::AlignerConfig config;
  eng::ReferenceAligner aligner(config);
  Room room;
  std::vector<float> aligned, mic;
  auto step = [&](auto& r, auto& c) {
    const std::span<const float> out = aligner.align(r, c);
    aligned.insert(aligned.end(), out.begin(), out.end());
    mic.insert(mic.end(), c.begin(), c.end());
  };
  room.play(3.0, fixed(1654), step);
  // The aligner delays the reference by the lag less the target, so the echo still trails the
  // aligned reference by the target.
  EXPECT_NEAR(aligner.shift(), 1654.0 - static_cast<double>(config.target), 0.5);
  // Frames from before the shift settled would blur the match, so only the next second is
  // measured.
  aligned.clear();
  mic.clear();
  room.play(1.0, fixed(1654), step);
  EXPECT_EQ(residual_lag(aligned, mic), config.target);

  // A reference block lost: the echo falls 161 samples further behind.
  room.play(1.5, fixed(1815), [&](auto& r, auto& c) { (void)aligner.align(r, c); });
  // Moving from no shift to the first lag is not counted; the one step is the jump from 1654 to
  // 1815.
  EXPECT_EQ(aligner.steps(), 1u);
  EXPECT_NEAR(aligner.shift(), 1815.0 - static_cast<double>(config.target), 0.5);
  aligned.clear();
  mic.clear();
  room.play(1.0, fixed(1815), step);
  EXPECT_EQ(residual_lag(aligned, mic), config.target) << "the canceller sees the same path";
}

TEST(aec3_reference_aligner, follows_a_drift_without_stepping) {
  eng::AlignerConfig config;
  eng::ReferenceAligner aligner(config);
  Room room;
  const Lag drifting = [](double t) { return 1600.0 + 1.2 * t / rate; };
  double worst = 0;
  room.play(10.0, drifting, [&](auto& r, auto& c) {
    (void)aligner.align(r, c);
    if (room.at > 3 * 16000) {
      // What is left of the lag after the shift is where the canceller's filter sees the echo; it
      // should stay at the target.
      const double residual = drifting(static_cast<double>(room.at)) - aligner.shift();
      worst = std::max(worst, std::abs(residual - static_cast<double>(config.target)));
    }
  });
  EXPECT_EQ(aligner.steps(), 0u);
  // Unfollowed, the echo would move 8 samples over this stretch; followed, it
  // trails the drift by about a sample (measured 1.3).
  EXPECT_LT(worst, 2.0) << "the echo stays within a sample or two of where the filter has it";
}

// Sum of squares over [from, to), cut at the end of the vector.
double energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double e = 0;
  for (std::size_t i = from; i < to && i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

TEST(aec3_reference_aligner, the_canceller_recovers_from_a_step_and_rides_a_drift) {
  // The echo lags 100 ms, steps by a lost block at 4 s, then drifts.
  const Lag path = [](double t) {
    // The jump at 4 s is 161 samples; from there the lag grows by 1.2 a second and reaches 1767 at
    // 9 s.
    if (t < 4 * rate) return 1600.0;
    return 1761.0 + 1.2 * (t - 4 * rate) / rate;
  };
  struct Run {
    bool align;
    double erle_db = 0;
  };
  // The checks below use the index: 0 is the unaligned run, 1 the aligned one.
  std::vector<Run> runs{{false}, {true}};
  for (Run& run : runs) {
    Result<std::unique_ptr<eng::EchoCanceller>> canceller =
        eng::make_speex_canceller(2048, run.align);
    ASSERT_TRUE(canceller.has_value()) << canceller.error();
    // Built anew for each run with the same seeds, so both cancellers get identical frames and
    // differ only in alignment.
    Room room;
    std::vector<float> mic, out;
    std::vector<float> cleaned(frame);
    room.play(9.0, path, [&](auto& r, auto& c) {
      // The reference frame goes in before the microphone frame of the same time.
      ASSERT_TRUE((*canceller)->push_render(r).has_value());
      ASSERT_TRUE((*canceller)->process_capture(c, cleaned).has_value());
      mic.insert(mic.end(), c.begin(), c.end());
      out.insert(out.end(), cleaned.begin(), cleaned.end());
    });
    // From one second after the step to the end.
    const auto from = static_cast<std::size_t>(5 * rate);
    // Echo reduction in dB, the energy that went in over the energy left: a ratio of 100 is 20 dB.
    // The window is 5 s to 9 s, so the second after the step is not held against either run.
    run.erle_db = 10 * std::log10(energy(mic, from, mic.size()) / energy(out, from, out.size()));
  }
  // Measured 21.7 dB aligned and 10.7 dB unaligned.
  EXPECT_GE(runs[1].erle_db, 18.0) << "aligned";
  // Also compared with the unaligned run: 6 dB more means about a quarter of its remaining energy.
  EXPECT_GE(runs[1].erle_db, runs[0].erle_db + 6.0) << "unaligned: " << runs[0].erle_db;
  RecordProperty("erle_db_aligned", std::to_string(runs[1].erle_db));
  RecordProperty("erle_db_unaligned", std::to_string(runs[0].erle_db));
}

}  // namespace
