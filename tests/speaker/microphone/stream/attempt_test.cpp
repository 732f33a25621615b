/*
 * Runs whole capture attempts against a fake audio server, with hooks in the environment standing
 * in for the echo canceller, voice processing, the speech detector and the frame sink. An attempt
 * tries the enabled processing paths first and may fall back to the raw stream, which runs until
 * it is stopped, starved, saturated or loses its input. Tests of the raw path run the attempt on a
 * second thread, wait for its stream to open, then act on the server, the stop flag or the shared
 * queue slot and read the exit from the future. Hooks and tests share what was seen under a mutex.
 */
#include "speaker/microphone/stream/attempt.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "speaker/microphone/pulse_input_host.h"
#include "speaker/support/audio_log_tail.h"
#include "speaker/vora/session.h"
#include "support/fake_audio.h"

namespace {

namespace stream = speaker::microphone::stream;
namespace types = speaker::microphone::types;
namespace rec = speaker::microphone::recovery;
namespace fa = platform::audio::fake;
using namespace std::chrono_literals;
using K = types::Aec3OutcomeKind;

// Reports zero speech probability for whatever it is given, so the tests depend on frames flowing
// and not on speech being found.
class SilentDetector final : public speaker::capture_common::SpeechDetector {
 public:
  Result<float> detect_speech_prob(std::span<const float>) override { return 0.0f; }
};

// Written by the hooks during an attempt and read by the test, hence the mutex. The hooks hold it
// through a shared pointer, so it lives as long as they do.
struct SeenPaths {
  std::mutex mutex;
  std::vector<std::string> calls;  // "aec3", "vpio"
  std::vector<std::pair<bool, std::uint8_t>> flags_at_vpio;
  std::vector<std::string> frame_paths;
};

// Starts with one 48000 Hz mono source as the default and both processing paths off, so an
// unchanged fixture goes straight to the raw stream. Change env before run or start, since the
// attempt reads it while running.
struct AttemptFixture {
  std::shared_ptr<fa::FakeAudioServer> server = std::make_shared<fa::FakeAudioServer>();
  std::shared_ptr<SeenPaths> seen = std::make_shared<SeenPaths>();
  stream::AttemptEnv env;
  std::shared_ptr<rec::MicRecovery> recovery = std::make_shared<rec::MicRecovery>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  types::ActiveQueueCell cell = std::make_shared<types::Member<types::QueueRef>>();
  std::optional<types::StartupReceiver> first_audio, opened_rx;
  // Optional so that a test can reset it and drop the senders it holds.
  std::optional<stream::AttemptInputs> inputs;

  AttemptFixture() {
    platform::audio::SourceInfo mic;
    mic.name = "mic_a";
    mic.description = "Desk microphone";
    mic.rate = 48000;
    mic.channels = 1;
    server->add_source(mic);
    server->set_default_source("mic_a");
    env.server = server;
    env.aec3_enabled = [] { return false; };
    env.vpio_enabled = [] { return false; };
    env.make_detector = []() -> Result<std::unique_ptr<speaker::capture_common::SpeechDetector>> {
      return std::make_unique<SilentDetector>();
    };
    env.noise_cancel = [] { return std::unique_ptr<speaker::vora::VoraSession>(); };
    env.send = [seen = seen](speaker::microphone::vad::MicFrameOut f) {
      std::lock_guard lock(seen->mutex);
      seen->frame_paths.emplace_back(f.capture_path);
      return true;
    };
    env.device_choice = types::DeviceChoice{};
    env.tick = 5ms;
    auto [startup, rx1] = types::MicCaptureStartup::channel();
    auto [opened, rx2] = types::MicStreamOpened::channel_with_recovery(recovery);
    first_audio = std::move(rx1);
    opened_rx = std::move(rx2);
    // The senders move in here and the fixture keeps just the receivers, so resetting inputs after
    // an attempt lets an unresolved wait end.
    inputs = stream::AttemptInputs{{}, stop, cell, std::move(startup), std::move(opened), recovery};
  }

  stream::MicCaptureExit run() { return stream::run_mic_capture(*inputs, env); }

  // Runs the attempt on its own thread; the caller drives the fake meanwhile.
  std::future<stream::MicCaptureExit> start() {
    // The async policy is needed: a deferred call would not begin until get(), and wait_for_stream
    // would find no stream. The lambda holds this, so the fixture must be declared before the
    // future and outlive it.
    return std::async(std::launch::async, [this] { return run(); });
  }

  void wait_for_stream() {
    // Polls up to 2000 times with a 1 ms sleep, so it gives up after roughly two seconds. Acting
    // on the server earlier could reach it before the attempt has a stream.
    for (int i = 0; i < 2000 && server->open_streams() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(server->open_streams(), 1u);
  }
};

TEST(mic_attempt, setup_failures_end_the_attempt_with_their_codes) {
  {
    AttemptFixture f;
    // Removes the sole source, so there is no default to open; the attempt also leaves one note
    // saying which step failed.
    f.server->remove_device("mic_a");
    EXPECT_EQ(f.run(), stream::MicCaptureExit::failed("default_input_missing"));
    std::lock_guard lock(f.recovery->notes_mutex);
    ASSERT_EQ(f.recovery->notes.notes().size(), 1u);
    EXPECT_EQ(f.recovery->notes.notes()[0].label, "default_input");
  }
  {
    AttemptFixture f;
    platform::audio::SourceInfo odd;
    odd.name = "mic_odd";
    // Twice the upper limit of 96000 Hz, so the config step refuses it before a stream is built.
    odd.rate = 192000;
    odd.channels = 2;
    f.server->add_source(odd);
    f.server->set_default_source("mic_odd");
    EXPECT_EQ(f.run(), stream::MicCaptureExit::failed("default_input_config_failed"))
        << "a stream outside 8000-96000 Hz is refused";
  }
  {
    AttemptFixture f;
    f.env.make_detector = []() -> Result<std::unique_ptr<speaker::capture_common::SpeechDetector>> {
      // The exit carries a fixed code and not this text.
      return error("Silero VAD model not found");
    };
    EXPECT_EQ(f.run(), stream::MicCaptureExit::failed("vad_worker_unavailable"));
  }
  {
    AttemptFixture f;
    f.server->fail_record("Connection refused");
    EXPECT_EQ(f.run(), stream::MicCaptureExit::failed("raw_stream_build_failed"));
    // Without this the senders would still be alive and the wait below would have nothing to end
    // it.
    f.inputs.reset();  // the capture thread's senders
    EXPECT_EQ(f.opened_rx->wait(), std::nullopt) << "never resolved by a failed attempt";
  }
}

TEST(mic_attempt, the_raw_path_delivers_frames_until_stopped) {
  AttemptFixture f;
  std::future<stream::MicCaptureExit> exit = f.start();
  f.wait_for_stream();
  // Opening is reported before a sample has been pushed; first_audio resolves separately, once
  // samples arrive.
  EXPECT_EQ(f.opened_rx->wait(), std::optional<Status>(Status{}));
  EXPECT_EQ(f.server->last_record_options()->rate, 48000u);
  // 1920 samples, which is 40 ms of mono audio at 48000 Hz.
  std::vector<float> block(480 * 4, 0.2f);
  f.server->push("mic_a", block, 1);
  EXPECT_EQ(f.first_audio->wait(), std::optional<Status>(Status{}));
  {
    // The inner block releases the slot before the stop, because the attempt has to empty that
    // same slot on its way out.
    auto slot = f.cell->lock();
    ASSERT_TRUE(slot.has_value());
    EXPECT_TRUE(slot->value().has_value()) << "the running attempt's queue is in the slot";
  }
  f.stop->store(true);
  // get() is the point of synchronisation: the checks after it rely on the attempt having finished
  // its cleanup.
  EXPECT_EQ(exit.get(), stream::MicCaptureExit::stopped());
  EXPECT_EQ(f.server->open_streams(), 0u);
  auto slot = f.cell->lock();
  EXPECT_FALSE(slot->value().has_value()) << "the slot is emptied at the end";
  std::lock_guard lock(f.seen->mutex);
  ASSERT_FALSE(f.seen->frame_paths.empty());
  EXPECT_EQ(f.seen->frame_paths[0], "raw_cpal");
}

TEST(mic_attempt, a_saturated_queue_ends_the_raw_path_as_an_overflow) {
  AttemptFixture f;
  std::future<stream::MicCaptureExit> exit = f.start();
  f.wait_for_stream();
  {
    // Reaches the running attempt's queue through the shared slot and marks it full, which spares
    // the test from flooding it with audio.
    auto slot = f.cell->lock();
    (*slot->value())->mark_saturated();
  }
  const stream::MicCaptureExit got = exit.get();
  // Compares the kind alone, since a saturated exit also carries how long the attempt was active,
  // and that varies from run to run.
  EXPECT_EQ(got.kind, stream::ExitKind::QueueSaturated);
}

TEST(mic_attempt, the_raw_path_watch) {
  struct Case {
    const char* name;
    std::function<void(AttemptFixture&)> act;
    stream::MicCaptureExit expected;
  };
  // Silence has two codes: one when no sample ever came, another when samples came and then
  // ceased. A source that ends is reported as a lost device instead of waiting to look like
  // silence.
  const Case cases[] = {
      {"no samples after the start", [](AttemptFixture&) {},
       stream::MicCaptureExit::failed("raw_no_first_pcm")},
      {"samples that stop coming",
       [](AttemptFixture& f) {
         // One block of 480 samples, 10 ms at 48000 Hz: enough to count as first audio, after
         // which nothing follows.
         std::vector<float> block(480, 0.1f);
         f.server->push("mic_a", block, 1);
       },
       stream::MicCaptureExit::failed("raw_pcm_stalled")},
      {"the source goes away", [](AttemptFixture& f) { f.server->end_source("mic_a"); },
       stream::MicCaptureExit::failed("device_not_available")},
  };
  for (const Case& c : cases) {
    AttemptFixture f;
    // Sets how long the watch tolerates silence, so the first two rows end soon after their last
    // sample or the start.
    f.env.no_pcm_limit = 150ms;
    std::future<stream::MicCaptureExit> exit = f.start();
    f.wait_for_stream();
    c.act(f);
    EXPECT_EQ(exit.get(), c.expected) << c.name;
  }
}

TEST(mic_attempt, a_changed_default_input_restarts_the_attempt) {
  AttemptFixture f;
  platform::audio::SourceInfo other;
  other.name = "mic_b";
  other.rate = 16000;
  other.channels = 1;
  // Added without becoming the default, so the attempt still opens mic_a first.
  f.server->add_source(other);
  f.env.device_check = 10ms;
  std::future<stream::MicCaptureExit> exit = f.start();
  f.wait_for_stream();
  // mic_a is still present and its stream open, so the exit can come only from the changed default
  // and not from a lost device.
  f.server->set_default_source("mic_b");
  EXPECT_EQ(exit.get().kind, stream::ExitKind::DefaultInputChanged);
}

TEST(mic_attempt, echo_canceller_outcomes) {
  struct Case {
    K kind;
    stream::MicCaptureExit expected;
  };
  // Each of these outcomes ends the attempt with its own exit, and the "boom" text appears in none
  // of them. Unavailable is left out because it alone may lead on to another path, which the next
  // test covers.
  for (const Case& c :
       {Case{K::IntegrityFailure, {stream::ExitKind::QueueSaturated, {}, {}}},
        Case{K::DefaultInputChanged, {stream::ExitKind::DefaultInputChanged, {}, {}}},
        Case{K::Stalled, stream::MicCaptureExit::failed("aec3_no_frames")},
        Case{K::DeviceLost, stream::MicCaptureExit::failed("device_not_available")},
        Case{K::Stopped, stream::MicCaptureExit::stopped()}}) {
    AttemptFixture f;
    f.env.aec3_enabled = [] { return true; };
    // Capturing c by reference works because run() returns within the same iteration.
    f.env.run_aec3 = [&c](const types::PathArgs&) { return types::Aec3Outcome{c.kind, "boom"}; };
    stream::MicCaptureExit got = f.run();
    // The active time is measured and differs between runs, so it is cleared before the whole
    // exits are compared.
    got.active_for = {};
    EXPECT_EQ(got, c.expected) << types::name(c.kind);
    EXPECT_EQ(f.server->record_calls(), 0u) << "no raw stream after the echo canceller";
  }
}

TEST(mic_attempt, an_unavailable_echo_canceller_falls_back_by_its_cause) {
  struct Case {
    const char* name;
    std::string error;
    bool established_in_young_episode;
    bool vpio;
    stream::MicCaptureExit expected;
    std::vector<std::string> calls;
    std::size_t raw_streams;
  };
  // The error text decides the first row: a device in use ends the attempt although voice
  // processing is enabled. An unclassified text moves on to voice processing, or to raw when that
  // is off. The last row has the same text but is held back by the recovery record, so the next
  // attempt tries the echo canceller again.
  const Case cases[] = {
      {"device in use stops",
       "Device or resource busy: device is in use (0x8889000A)",
       false,
       true,
       stream::MicCaptureExit::failed("aec3_unavailable"),
       {"aec3"},
       0},
      {"unclassified goes to voice processing",
       "pipeline hiccup",
       false,
       true,
       stream::MicCaptureExit::stopped(),
       {"aec3", "vpio"},
       0},
      {"unclassified goes to raw without voice processing",
       "pipeline hiccup",
       false,
       false,
       stream::MicCaptureExit::stopped(),
       {"aec3"},
       1},
      {"young episode after audio retries the same path",
       "pipeline hiccup",
       true,
       true,
       stream::MicCaptureExit::failed("aec3_unavailable"),
       {"aec3"},
       0},
  };
  for (const Case& c : cases) {
    AttemptFixture f;
    f.env.aec3_enabled = [] { return true; };
    f.env.vpio_enabled = [v = c.vpio] { return v; };
    if (c.established_in_young_episode) {
      f.recovery->established = true;
      // The failure is stamped with the present time, so the episode is far below the 20 s at
      // which fallback is allowed again.
      std::lock_guard lock(f.recovery->tracker_mutex);
      (void)f.recovery->tracker.on_failure(std::chrono::steady_clock::now(), "x");
    }
    f.env.run_aec3 = [seen = f.seen, text = c.error](const types::PathArgs& args) {
      std::lock_guard lock(seen->mutex);
      seen->calls.push_back("aec3");
      // Leaves marks behind on purpose: voice processing must see its own values, true and 1, and
      // not the 4 stored here.
      args.echo_cancelled->store(true);
      args.capture_path->store(4);
      return types::Aec3Outcome{K::Unavailable, text};
    };
    f.env.run_vpio = [seen = f.seen](const types::PathArgs& args) -> std::optional<std::string> {
      std::lock_guard lock(seen->mutex);
      seen->calls.push_back("vpio");
      seen->flags_at_vpio.emplace_back(args.echo_cancelled->load(), args.capture_path->load());
      args.opened.opened();
      // No error text means voice processing ran and ended normally, so the attempt stops without
      // opening a raw stream.
      return std::nullopt;
    };
    // The raw path does not return by itself here, and run() blocks this thread, so a helper waits
    // for the stream and then sets the stop flag.
    if (c.raw_streams == 1) {
      std::thread stopper([&f] {
        f.wait_for_stream();
        f.stop->store(true);
      });
      EXPECT_EQ(f.run(), c.expected) << c.name;
      // The helper uses f by reference and must finish before the fixture goes out of scope.
      stopper.join();
    } else {
      EXPECT_EQ(f.run(), c.expected) << c.name;
    }
    std::lock_guard lock(f.seen->mutex);
    EXPECT_EQ(f.seen->calls, c.calls) << c.name;
    EXPECT_EQ(f.server->record_calls(), c.raw_streams) << c.name;
    // Filled only in rows that reach voice processing; the others have nothing to compare.
    if (!f.seen->flags_at_vpio.empty()) {
      EXPECT_EQ(f.seen->flags_at_vpio[0], (std::pair<bool, std::uint8_t>{true, 1})) << c.name;
    }
  }
}

TEST(mic_attempt, voice_processing_that_never_ran_hands_over_to_the_raw_path) {
  AttemptFixture f;
  f.env.vpio_enabled = [] { return true; };
  f.env.run_vpio = [](const types::PathArgs&) -> std::optional<std::string> {
    // A returned text says voice processing never started. The hook does not call opened, so the
    // notification is still unresolved when the raw stream takes over.
    return "set_vp_enabled failed: no echo-cancelled source";
  };
  std::future<stream::MicCaptureExit> exit = f.start();
  f.wait_for_stream();
  EXPECT_EQ(f.opened_rx->wait(), std::optional<Status>(Status{})) << "opened by the raw stream";
  std::vector<float> block(480 * 4, 0.2f);
  f.server->push("mic_a", block, 1);
  EXPECT_EQ(f.first_audio->wait(), std::optional<Status>(Status{}));
  f.stop->store(true);
  EXPECT_EQ(exit.get(), stream::MicCaptureExit::stopped());
  std::lock_guard lock(f.seen->mutex);
  ASSERT_FALSE(f.seen->frame_paths.empty());
  // The capture path must be set back on the handover, or raw frames would carry the label of the
  // path that failed.
  EXPECT_EQ(f.seen->frame_paths[0], "raw_cpal") << "the frames no longer claim voice processing";
}

TEST(mic_attempt, exit_debug_forms) {
  EXPECT_EQ(stream::debug_exit(stream::MicCaptureExit::stopped()), "Stopped");
  EXPECT_EQ(stream::debug_exit(stream::MicCaptureExit::failed("raw_pcm_stalled")),
            "Failed(\"raw_pcm_stalled\")");
  // Durations use the largest unit with a nonzero whole part and drop trailing zeros: 2500 ms
  // gives 2.5s and 1250 us gives 1.25ms. Zero is written in nanoseconds.
  EXPECT_EQ(stream::debug_exit(stream::MicCaptureExit::saturated(2500ms)),
            "QueueSaturated { active_for: 2.5s }");
  EXPECT_EQ(stream::debug_exit(stream::MicCaptureExit::input_changed(1250us)),
            "DefaultInputChanged { active_for: 1.25ms }");
  EXPECT_EQ(stream::debug_duration(0ns), "0ns");
  // The micro sign is spelled as its two UTF-8 bytes; the hex escape ends at the s, which is not a
  // hex digit.
  EXPECT_EQ(stream::debug_duration(7us), "7\xC2\xB5s");
  EXPECT_EQ(stream::debug_duration(30s), "30s");
}

TEST(mic_attempt, the_input_host_lists_sources_without_monitors) {
  AttemptFixture f;
  // Gives the server an output as well, so the single entry expected below shows that nothing
  // belonging to it is listed as an input.
  f.server->add_sink("speakers", 48000);
  types::PulseInputHost host(*f.server);
  Result<std::vector<types::InputDevice>> devices = host.input_devices();
  ASSERT_TRUE(devices.has_value());
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].id, "mic_a");
  // The shown name joins the description with the source name in brackets, while the id is the
  // bare source name.
  EXPECT_EQ((*devices)[0].name, "Desk microphone (mic_a)");
  // The lower-case "desk" still selects "Desk microphone (mic_a)", so part of a name is enough and
  // case is ignored. The choice is made here with dev_build set.
  const core::env::FakeEnv env{{"BRISVALE_MIC_DEVICE", "desk"}};
  EXPECT_EQ(types::open_input_device(host, {.env = &env, .dev_build = true})->id, "mic_a");
}

}  // namespace
