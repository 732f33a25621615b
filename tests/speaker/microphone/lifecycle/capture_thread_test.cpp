/*
 * Runs the capture thread's function on the test's own thread, with scripted attempts and a clock
 * that moves only when told, so long recovery windows pass without real waiting. A test fills the
 * fixture's steps, calls run(), and then reads what was left behind: attempt start times, desktop
 * events, log lines and the two start-up receivers. Each attempt takes one step, advances the
 * clock by its length and returns its exit; the code under test then decides whether to pause,
 * restart, recover or give up. The stop flag and recovery record are shared with the running code,
 * so hooks can change them midway.
 */
#include "speaker/microphone/lifecycle/capture_thread.h"

#include <gtest/gtest.h>

#include <deque>

#include "speaker/support/audio_log_tail.h"
#include "support/fake_desktop.h"

namespace {

namespace lc = speaker::microphone::lifecycle;
namespace stream = speaker::microphone::stream;
namespace types = speaker::microphone::types;
namespace rec = speaker::microphone::recovery;
namespace pd = platform::desktop;
using namespace std::chrono_literals;
using Exit = stream::MicCaptureExit;

// A manual clock whose sleeps advance it and may run a hook (to set the stop
// flag in the middle of a pause).
class SteppingClock final : public core::clock::Clock {
 public:
  core::clock::WallTime wall_now() const override { return inner_.wall_now(); }
  core::clock::MonoTime monotonic_now() const override { return inner_.monotonic_now(); }
  // The time moves first and the hook runs second, so code coming back from a sleep sees both the
  // later time and a stop flag set by the hook.
  void sleep_for(std::chrono::nanoseconds d) const override {
    inner_.sleep_for(d);
    if (on_sleep) on_sleep();
  }
  void advance(std::chrono::nanoseconds d) { inner_.advance(d); }
  std::function<void()> on_sleep;

 private:
  core::clock::ManualClock inner_;
};

// One scripted attempt: how long it runs, whether audio flowed, an optional
// action on the record, and its exit.
struct Step {
  Exit exit;
  // Most tests keep this default and pass the same 1000 ms to pauses(), which subtracts it from
  // the gaps between starts.
  std::chrono::milliseconds runs = 1000ms;
  bool audio = false;
  std::function<void(const stream::AttemptInputs&)> act;
};

// Holds one run of the capture thread from script to results. Steps, identity and clock hooks have
// to be set before run(), because run() returns only when the whole capture has ended.
struct ThreadFixture {
  SteppingClock clock;
  std::shared_ptr<pd::fake::FakeDesktop> desktop = pd::fake::create({});
  std::shared_ptr<rec::MicRecovery> recovery;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::deque<Step> steps;
  std::vector<std::chrono::milliseconds> starts;  // each attempt's start since the thread began
  std::vector<std::string> events;
  std::optional<std::string> identity = "mic_a";
  // Empty until run() creates the channels. After that each one answers with no value if its
  // sender went away unresolved, or with a status.
  std::optional<types::StartupReceiver> first_audio, opened;
  speaker_test::AudioLogTail log;
  // Keeps the messages already taken from the log tail, so several prefixes can be looked up in
  // one test.
  std::vector<std::string> logged;
  // Members are initialised in declaration order, so this has to stay below clock.
  core::clock::MonoTime origin = clock.monotonic_now();

  ThreadFixture() {
    recovery =
        std::make_shared<rec::MicRecovery>(speaker::capture_common::App{desktop, nullptr}, clock);
    desktop->listen_all(
        [this](const pd::Event& e) { events.push_back(e.name + " " + e.payload_json); });
  }

  // Everything happens synchronously here: when this returns, no attempt is running and the
  // results can be read without locks.
  void run() {
    auto [startup, rx1] = types::MicCaptureStartup::channel();
    auto [open, rx2] = types::MicStreamOpened::channel_with_recovery(recovery);
    first_audio = std::move(rx1);
    opened = std::move(rx2);
    lc::ThreadEnv env;
    env.clock = &clock;
    // The thread's millisecond time has to agree with env_now(), which stamps the last frame. Both
    // start at 1,000,000, so after one 1000 ms step both read 1,001,000 and a frame's age comes
    // out as zero.
    env.now_ms = [this] {
      return 1'000'000 +
             std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - origin)
                 .count();
    };
    env.input_identity = [this] { return identity; };
    env.run_attempt = [this](const stream::AttemptInputs& in) {
      // The start is noted before the script is checked, so an attempt that finds the script empty
      // still counts in starts.
      starts.push_back(
          std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - origin));
      // An exhausted script ends the capture by itself, so a test need not script the final stop.
      if (steps.empty()) return Exit::stopped();
      Step step = std::move(steps.front());
      steps.pop_front();
      // The clock moves before the frame is stamped, which places the last frame at the end of the
      // attempt and not at its beginning.
      clock.advance(step.runs);
      if (step.audio) {
        in.recovery->established = true;
        in.recovery->last_frame_ms = env_now();
      }
      // The action runs last, when the attempt's time has passed but its exit has not yet been
      // returned, so it can still change what the thread finds on return.
      if (step.act) step.act(in);
      return step.exit;
    };
    lc::run_capture_thread(
        {speaker::capture_common::App{desktop, nullptr}, recovery, stop,
         std::make_shared<types::Member<types::QueueRef>>(), std::move(startup), std::move(open)},
        env);
    // Desktop events reach the listener only when the loop is pumped; without this the events list
    // would miss what the thread emitted.
    desktop->run_pending();
  }

  std::int64_t env_now() const {
    return 1'000'000 +
           std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - origin)
               .count();
  }

  // Moves new messages out of the tail into logged and searches all of logged, so a later call
  // with another prefix still finds lines gathered by an earlier one.
  std::vector<std::string> lines_starting(std::string_view prefix) {
    for (std::string& m : log.messages()) logged.push_back(std::move(m));
    std::vector<std::string> out;
    for (const std::string& m : logged) {
      if (m.starts_with(prefix)) out.push_back(m);
    }
    return out;
  }

  // The pauses between attempts (start gaps minus the attempts' own runs).
  std::vector<std::chrono::milliseconds> pauses(std::chrono::milliseconds each_run) const {
    std::vector<std::chrono::milliseconds> out;
    // Starts at 0, 1250, 2750 and 4750 ms with runs of 1000 ms give pauses of 250, 500 and 750.
    // One start gives no pause.
    for (std::size_t i = 1; i < starts.size(); ++i)
      out.push_back(starts[i] - starts[i - 1] - each_run);
    return out;
  }
};

TEST(mic_capture_thread, start_up_failures_restart_three_times_then_give_up) {
  ThreadFixture f;
  // Five failures are scripted but four attempts are expected, the first and three restarts. The
  // unused fifth shows that the thread gave up and did not just run out of script.
  for (int i = 0; i < 5; ++i) f.steps.push_back({Exit::failed("raw_no_first_pcm")});
  f.run();
  EXPECT_EQ(f.starts.size(), 4u);
  EXPECT_EQ(f.pauses(1000ms), (std::vector<std::chrono::milliseconds>{250ms, 500ms, 750ms}));
  const std::optional<Status> audio = f.first_audio->wait();
  // The outer optional says whether the sender answered at all, the inner status whether the
  // answer was a success. A failure must be delivered here, not a closed channel.
  ASSERT_TRUE(audio.has_value() && !audio->has_value());
  EXPECT_TRUE(audio->error().starts_with(
      "Microphone initialization failed before audio became ready [mic_cause="))
      << audio->error();
  const std::optional<Status> open = f.opened->wait();
  ASSERT_TRUE(open.has_value() && !open->has_value());
  EXPECT_TRUE(
      open->error().starts_with("Microphone capture ended before its stream opened [mic_cause="))
      << open->error();
  // The report belongs to the whole start-up, not to each of the four failed attempts.
  EXPECT_EQ(f.lines_starting("[mic-capture] failure_report").size(), 1u);
  EXPECT_TRUE(f.events.empty()) << "no integrity event before audio flowed";
}

TEST(mic_capture_thread, access_denied_is_not_retried) {
  ThreadFixture f;
  // The action notes the path error before the attempt returns, so the cause is on record when the
  // thread decides about a restart. The same exit without a denied access would be open to retry.
  f.steps.push_back(
      {Exit::failed("raw_stream_build_failed"), 1000ms, false, [](const stream::AttemptInputs& in) {
         (void)in.recovery->note_path_error("raw", "Access denied");
       }});
  f.run();
  EXPECT_EQ(f.starts.size(), 1u);
  EXPECT_EQ(f.first_audio->wait()->error(),
            "Microphone initialization failed before audio became ready "
            "[mic_cause=access_denied hr=none]");
  EXPECT_EQ(f.opened->wait()->error(),
            "Microphone capture ended before its stream opened [mic_cause=access_denied hr=none]");
  EXPECT_EQ(f.lines_starting("[mic-capture] startup_no_retry").size(), 1u);
}

TEST(mic_capture_thread, start_up_and_overflow_restarts_share_one_counter) {
  ThreadFixture f;
  // The two start-up failures use restarts one and two, so the first overflow gets the third, with
  // its 750 ms pause. The second overflow finds none left and ends the capture.
  f.steps = {{Exit::failed("raw_no_first_pcm")},
             {Exit::failed("raw_no_first_pcm")},
             {Exit::saturated(1s)},
             {Exit::saturated(1s)}};
  f.run();
  EXPECT_EQ(f.pauses(1000ms), (std::vector<std::chrono::milliseconds>{250ms, 500ms, 750ms}));
  const auto scheduled = f.lines_starting("[mic-capture] automatic_restart_scheduled");
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_NE(scheduled[0].find("attempt=3 max_attempts=3"), std::string::npos) << scheduled[0];
  // Running out of restarts on an overflow is announced to the interface even though no step here
  // marked audio as flowing, unlike the start-up failures above, which emit no event.
  EXPECT_EQ(
      f.events,
      std::vector<std::string>{
          R"(audio-capture-integrity-error {"source":"mic","reason":"queue_saturated","message":"Microphone processing repeatedly fell behind; automatic recovery was exhausted.","recoverable":false})"});
}

TEST(mic_capture_thread, a_long_healthy_run_counts_as_the_first_restart_again) {
  struct Case {
    std::chrono::milliseconds active;
    const char* attempt;
  };
  // The two rows sit on either side of the limit: 30000 ms of activity resets the count, so the
  // overflow becomes attempt 1, while 29999 ms leaves the two earlier restarts in place and makes
  // it attempt 3. The space after the digit keeps a longer number from matching.
  for (const Case c : {Case{30000ms, "attempt=1 "}, Case{29999ms, "attempt=3 "}}) {
    ThreadFixture f;
    f.steps = {{Exit::failed("raw_no_first_pcm")},
               {Exit::failed("raw_no_first_pcm")},
               {Exit::saturated(c.active), c.active, true}};
    f.run();
    const auto scheduled = f.lines_starting("[mic-capture] automatic_restart_scheduled");
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_NE(scheduled[0].find(c.attempt), std::string::npos) << scheduled[0];
  }
}

// Each row scripts one attempt. If the thread opens another, it finds the script empty and stops
// without audio, so a row that opens an episode ends with the started and ended events and never a
// recovered one.
TEST(mic_capture_thread, exit_by_established_table) {
  struct Case {
    const char* name;
    Exit exit;
    bool audio;
    std::vector<std::string> events;
    const char* first_audio;  // nullptr: left unresolved (closed)
  };
  const std::string started = R"(audio-device-change-started {"source":"microphone"})";
  // The next (scripted) attempt stops by itself after audio: the capture ends.
  const std::string ended =
      R"(audio-capture-integrity-error {"source":"mic","reason":"stream_ended","message":"Microphone capture failed; transcription stopped to avoid a hidden audio gap.","recoverable":false})";
  const Case cases[] = {
      {"stopped before audio",
       Exit::stopped(),
       false,
       {},
       "Microphone capture stopped before producing its first audio frame"},
      {"stopped after audio",
       Exit::stopped(),
       true,
       {ended},
       "Microphone capture stopped before producing its first audio frame"},
      {"failed after audio opens an episode",
       Exit::failed("device_not_available"),
       true,
       {started, ended},
       "Microphone capture stopped before producing its first audio frame"},
      {"input change after audio opens an episode",
       Exit::input_changed(2s),
       true,
       {started, ended},
       "Microphone capture stopped before producing its first audio frame"},
  };
  for (const Case& c : cases) {
    ThreadFixture f;
    // Marking audio sets the recovery record only and does not resolve the start-up sender. That
    // is why rows with audio still end with the text about stopping before the first frame.
    f.steps = {{c.exit, 1000ms, c.audio}};
    f.run();
    EXPECT_EQ(f.events, c.events) << c.name;
    EXPECT_EQ(f.first_audio->wait()->error(), c.first_audio) << c.name;
  }
}

TEST(mic_capture_thread, an_input_change_before_audio_restarts_after_100_ms_without_counting) {
  ThreadFixture f;
  // Five changes are more than the three restarts allowed, so the capture would end early if they
  // were counted. The failure after them still gets 250 ms, the pause of a first restart.
  for (int i = 0; i < 5; ++i) f.steps.push_back({Exit::input_changed(1s)});
  f.steps.push_back({Exit::failed("raw_no_first_pcm")});
  f.steps.push_back({Exit::stopped()});
  f.run();
  ASSERT_EQ(f.starts.size(), 7u);
  EXPECT_EQ(f.pauses(1000ms),
            (std::vector<std::chrono::milliseconds>{100ms, 100ms, 100ms, 100ms, 100ms, 250ms}));
}

TEST(mic_capture_thread, a_recovery_waits_for_a_stable_input_then_reopens) {
  ThreadFixture f;
  // The first attempt has audio, so the input change opens a recovery episode instead of taking
  // the short 100 ms restart.
  f.steps = {{Exit::input_changed(5s), 5000ms, true}, {Exit::stopped(), 1000ms, true}};
  f.run();
  ASSERT_EQ(f.starts.size(), 2u);
  // The first back-off (250 ms), then the new default seen twice 500 ms apart.
  EXPECT_EQ(f.starts[1] - f.starts[0] - 5000ms, 750ms);
  const auto gates = f.lines_starting("[mic-recovery] device_gate");
  // The gate is expected to log its two states, first settling and then stable, with the default
  // input shown as a fingerprint and not by name.
  ASSERT_EQ(gates.size(), 2u);
  EXPECT_NE(gates[0].find("state=Settling default_input=dev-"), std::string::npos) << gates[0];
  EXPECT_NE(gates[1].find("state=Stable"), std::string::npos) << gates[1];
  EXPECT_EQ(f.lines_starting(
                 "[mic-recovery] started episode=1 reason=default_input_changed window_ms=30000")
                .size(),
            1u);
}

TEST(mic_capture_thread, a_device_that_never_comes_back_times_out_the_episode) {
  ThreadFixture f;
  // With no identity the wait for a stable input can never succeed, so only the length of the
  // window can end it.
  f.identity.reset();
  f.steps.push_back({Exit::failed("device_not_available"), 1000ms, true});
  // Far more failures are scripted than will be used, so the window and not the end of the script
  // has to stop the attempts.
  for (int i = 0; i < 10; ++i) f.steps.push_back({Exit::failed("device_not_available"), 1000ms});
  f.run();
  ASSERT_FALSE(f.events.empty());
  EXPECT_EQ(
      f.events.back(),
      R"(audio-capture-integrity-error {"source":"mic","reason":"device_recovery_timeout","message":"The microphone could not reconnect within 30 seconds. Check the input device, then retry.","recoverable":false})");
  EXPECT_EQ(f.lines_starting("[mic-recovery] timeout episode=1").size(), 1u);
  EXPECT_EQ(f.starts.size(), 2u) << "the wait for an input used up the window";
  // The fixture's own share of the recovery is dropped before asking, and the receiver is then
  // expected to report a closed channel instead of an error text.
  f.recovery.reset();
  EXPECT_EQ(f.first_audio->wait(), std::nullopt) << "neither notification is resolved";
}

TEST(mic_capture_thread, a_stop_in_each_kind_of_pause_ends_the_thread) {
  struct Case {
    const char* name;
    Step step;
    // A cancelled line is expected only where an episode was open, which takes audio before the
    // failure; the other three rows pause outside an episode.
    bool cancel_line;
  };
  const Case cases[] = {
      {"start-up restart", {Exit::failed("raw_no_first_pcm")}, false},
      {"overflow restart", {Exit::saturated(1s)}, false},
      {"input change before audio", {Exit::input_changed(1s)}, false},
      {"recovery back-off", {Exit::failed("device_not_available"), 1000ms, true}, true},
  };
  for (const Case& c : cases) {
    ThreadFixture f;
    f.steps = {c.step, {Exit::stopped()}};
    // The flag is set by the first sleep, whichever pause it belongs to. The second scripted step
    // must then stay unused, which the single start confirms.
    f.clock.on_sleep = [&f] { f.stop->store(true); };
    f.run();
    EXPECT_EQ(f.starts.size(), 1u) << c.name;
    EXPECT_EQ(f.lines_starting("[mic-recovery] cancelled").size(), c.cancel_line ? 1u : 0u)
        << c.name;
    f.recovery.reset();
    EXPECT_EQ(f.first_audio->wait(), std::nullopt) << c.name << ": left unresolved";
  }
}

TEST(mic_capture_thread, a_stop_while_waiting_for_a_stable_input_cancels_the_episode) {
  ThreadFixture f;
  f.identity.reset();
  f.steps = {{Exit::failed("device_not_available"), 1000ms, true}};
  int sleeps = 0;
  // Counting sleeps lets the back-off finish normally and puts the stop inside the wait that
  // follows it.
  f.clock.on_sleep = [&] {
    if (++sleeps == 20) f.stop->store(true);  // past the 250 ms back-off, inside the wait
  };
  f.run();
  EXPECT_EQ(f.starts.size(), 1u);
  EXPECT_EQ(f.lines_starting("[mic-recovery] cancelled episode=1 attempts=1").size(), 1u);
  // The gate line shows that the wait for an input was really entered. A stop during the back-off
  // would also have left just one start.
  EXPECT_EQ(f.lines_starting("[mic-recovery] device_gate").size(), 1u);
}

TEST(mic_capture_thread, the_attempt_exit_line) {
  ThreadFixture f;
  f.steps = {{Exit::saturated(2500ms), 2500ms, true}};
  f.stop->store(false);
  // The flag goes up inside the attempt, so the exit line reports a requested stop although the
  // exit itself is a saturation. The frame is stamped as the 2500 ms run ends, hence an age of
  // zero.
  f.steps[0].act = [&f](const stream::AttemptInputs&) { f.stop->store(true); };
  f.run();
  const auto exits = f.lines_starting("[mic-capture] attempt_exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0],
            "[mic-capture] attempt_exit exit=QueueSaturated { active_for: 2.5s } "
            "requested_stop=true active_ms=2500 established=true samples_since_open=0 "
            "since_last_packet_ms=Some(0)");
}

}  // namespace
