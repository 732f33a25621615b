/*
 * Checks the text form of durations and the order of steps in a prewarm run. The run tests put
 * phase marks, log lines and the stub loaders' own entries into one shared list, so a single
 * comparison covers both content and order. Time comes from a manual clock that the stubs advance
 * themselves, which makes the logged durations exact.
 */
#include "runtime/audio_prewarm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/clock.h"

namespace {

using namespace std::chrono_literals;

TEST(audio_prewarm, debug_duration) {
  struct Case {
    std::chrono::nanoseconds duration;
    const char* text;
  };
  // The largest unit that gives at least 1 is used, and trailing zeros of the fraction are
  // dropped: 1250us becomes 1.25ms. Nothing is rounded, so 999'999'999ns stays 999.999999ms
  // instead of turning into 1s. Seconds are the top unit, hence 90s.
  const Case cases[] = {
      {0ns, "0ns"}, {7ns, "7ns"},       {999ns, "999ns"},
      {1us, "1µs"}, {150us, "150µs"},   {1'500ns, "1.5µs"},
      {1ms, "1ms"}, {1250us, "1.25ms"}, {999'999'999ns, "999.999999ms"},
      {1s, "1s"},   {2500ms, "2.5s"},   {1s + 1ns, "1.000000001s"},
      {90s, "90s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration.count());
    EXPECT_EQ(runtime::audio_prewarm::debug_duration(c.duration), c.text);
  }
}

struct Recorder {
  std::vector<std::string> calls;
  core::clock::ManualClock clock;

  // The hooks capture this object and point to its clock, so the Recorder must stay in place and
  // outlive the run.
  runtime::audio_prewarm::Hooks hooks() {
    return {
        .mark = [this](std::string_view phase) { calls.push_back("mark " + std::string(phase)); },
        .log = [this](std::string line) { calls.push_back(std::move(line)); },
        .clock = &clock};
  }
};

TEST(audio_prewarm, warms_both_between_the_milestones) {
  Recorder r;
  runtime::audio_prewarm::run({.voice_activity = [&]() -> Status {
                                 r.calls.emplace_back("silero");
                                 // The two stubs advance the clock by 1200us and 50us, and the log
                                 // line reports their sum, 1250us, as 1.25ms.
                                 r.clock.advance(1200us);
                                 return {};
                               },
                               .noise_cancel =
                                   [&] {
                                     r.calls.emplace_back("vora");
                                     r.clock.advance(50us);
                                   }},
                              r.hooks());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"mark prewarm_start", "silero", "vora",
                                               "[prewarm] Silero VAD + Vora warmed in 1.25ms",
                                               "mark prewarm_end"}));
}

TEST(audio_prewarm, a_failed_model_is_logged_and_the_noise_cancel_runtime_still_warmed) {
  Recorder r;
  runtime::audio_prewarm::run({.voice_activity = [&]() -> Status {
                                 r.calls.emplace_back("silero");
                                 r.clock.advance(2s);
                                 // The error's text ends up at the end of the log line. The run
                                 // still goes on to the second stub and the closing mark.
                                 return error("model file missing");
                               },
                               .noise_cancel = [&] { r.calls.emplace_back("vora"); }},
                              r.hooks());
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"mark prewarm_start", "silero", "vora",
                                      "[prewarm] Silero VAD warmup failed after 2s: model file "
                                      "missing",
                                      "mark prewarm_end"}));
}

}  // namespace
