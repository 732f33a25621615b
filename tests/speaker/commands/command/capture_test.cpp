// The capture commands and the supervisor on the scripted sound server, a fake
// desktop and a registered PCM channel, with the time of recovery injected.
#include "speaker/commands/command/capture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/runtime.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "support/fake_audio.h"
#include "support/fake_desktop.h"

namespace speaker::commands::command::capture {
namespace {

using namespace std::chrono_literals;
namespace pd = platform::desktop;

// Scores every window 0.0, which lets the sessions run without a model and keeps pushed test audio
// from counting as speech.
class SilentDetector final : public continuous_capture::continuous::WindowDetector {
 public:
  Result<float> detect_speech_prob(std::span<const float>) override { return 0.0f; }
};

// Accepts every message and reports success. Registering one is what makes a start possible, since
// a start without a registered channel is refused.
class AcceptingChannel final : public pd::Channel {
 public:
  std::uint64_t id() const override { return 3; }
  bool send_json(std::string) override { return true; }
  bool send_bytes(std::vector<std::uint8_t>) override { return true; }
};

// Runs the real commands on a two-thread runtime while the hooks in CaptureEnv replace the sound
// server, the clock, the detector and the retry delay. Commands go through run, which blocks the
// test thread, whereas session events arrive later and are awaited with wait_for.
class CaptureCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.start();
    desktop_ = std::shared_ptr<pd::Desktop>(pd::fake::create({}));
    // Events are kept as "name payload" in order of arrival. Audio chunks and progress reports are
    // left out because their number depends on timing and would upset the tests that compare the
    // first, the last or the whole list of events.
    desktop_->listen_all([this](const pd::Event& e) {
      std::lock_guard lock(mutex_);
      if (e.name.starts_with("audio-chunk") || e.name == "recording-progress") return;
      events_.push_back(e.name + " " + e.payload_json);
      cv_.notify_all();
    });
    server_->add_sink("speakers", 48000, 2);
    server_->set_default_sink("speakers");
    CaptureEnv env;
    // Opens the stream on the scripted server, so a sink that the test removes or changes makes
    // the real SpeakerInput code fail or report another rate.
    env.open_stream = [this](const std::optional<std::string>& id)
        -> Result<std::unique_ptr<system_input::SpeakerStream>> {
      BV_ASSIGN_OR_RETURN(auto input, system_input::SpeakerInput::create(server_, id));
      return std::move(input).stream();
    };
    env.prewarm = [] { return Status{}; };
    env.clock = &clock_;
    env.session.clock = &clock_;
    env.session.make_detector =
        []() -> Result<std::unique_ptr<continuous_capture::continuous::WindowDetector>> {
      return std::unique_ptr<continuous_capture::continuous::WindowDetector>(
          std::make_unique<SilentDetector>());
    };
    // Ignores the device name it is asked about; a test announces a device change just by setting
    // the flag.
    env.session.output_changed_from = [this](std::string_view) { return output_changed_.load(); };
    // Moves the manual clock forward instead of sleeping, so a recovery can run into its time
    // limit almost at once. Clearing the flag makes the change a single event: otherwise a
    // reopened session would be told again that its output had changed.
    env.retry_wait = [this](std::chrono::nanoseconds delay) -> boost::asio::awaitable<void> {
      clock_.advance(delay);
      output_changed_ = false;
      co_return;
    };
    install_capture_env(env);
    // Kept so that a test can copy the environment, replace one hook and install the result.
    env_ = env;
  }
  // The order matters: stopping the capture needs a running runtime, and the hooks capture this
  // fixture, so they are uninstalled and the runtime joined before the members go away. Stopping
  // is harmless in tests that have already stopped, as a stop without a capture succeeds.
  void TearDown() override {
    (void)run(stop_system_audio_capture(audio_, desktop_));
    if (registration_) audio_ipc::unregister_audio_pcm_channel(channel_, audio_, *registration_);
    install_capture_env(std::nullopt);
    runtime_.stop();
    runtime_.join();
  }
  void register_channel() {
    auto id = audio_ipc::register_audio_pcm_channel(channel_, audio_, desktop_,
                                                    std::make_shared<AcceptingChannel>());
    ASSERT_TRUE(id) << id.error();
    registration_ = *id;
  }
  Status run(boost::asio::awaitable<Status> task) {
    auto result = runtime_.spawn(std::move(task)).wait();
    return result;
  }
  Status start(std::optional<audio_state::VadConfig> config = std::nullopt) {
    return run(start_system_audio_capture(audio_, channel_, desktop_, config, std::nullopt));
  }
  // Matches by prefix, since the payload follows the name, and searches the whole history, so an
  // event that came before the call counts too. The 20 s are spent only when the event fails to
  // come.
  bool wait_for(const std::string& event) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] {
      return std::any_of(events_.begin(), events_.end(),
                         [&](const std::string& e) { return e.starts_with(event); });
    });
  }
  // Same search with a short limit, for a loop that must go on feeding audio between two looks.
  bool wait_for_quick(const std::string& event) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 50ms, [&] {
      return std::any_of(events_.begin(), events_.end(),
                         [&](const std::string& e) { return e.starts_with(event); });
    });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Declared first and thus destroyed last, after mutex_, cv_ and events_ which the listener uses;
  // that is why TearDown has to join the threads itself.
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 2}};
  core::clock::ManualClock clock_;
  std::shared_ptr<pd::Desktop> desktop_;
  std::shared_ptr<audio_state::AudioState> audio_ = std::make_shared<audio_state::AudioState>();
  std::shared_ptr<audio_ipc::AudioPcmChannelState> channel_ =
      std::make_shared<audio_ipc::AudioPcmChannelState>();
  std::shared_ptr<platform::audio::fake::FakeAudioServer> server_ =
      std::make_shared<platform::audio::fake::FakeAudioServer>();
  // Atomic because the test thread sets it while the session reads it from the runtime.
  std::atomic<bool> output_changed_{false};
  // Stays empty in tests that register no channel, and TearDown then skips the unregistering.
  std::optional<std::uint64_t> registration_;
  CaptureEnv env_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

TEST_F(CaptureCommandsTest, StartAnnouncesTheRateAndStopClearsTheState) {
  register_channel();
  // The counter is global and keeps its value between tests, so the check compares with the value
  // before the start.
  const auto generation = SYSTEM_CAPTURE_GENERATION.load();
  ASSERT_TRUE(start());
  EXPECT_TRUE(audio_->is_capturing->get());
  EXPECT_NE(audio_->capture_task->get(), nullptr);
  EXPECT_EQ(SYSTEM_CAPTURE_GENERATION.load(), generation + 1);
  // Makes sure the session is really running before it is stopped; the start command can return
  // earlier than that.
  ASSERT_TRUE(wait_for("continuous-recording-start"));
  ASSERT_TRUE(run(stop_system_audio_capture(audio_, desktop_)));
  EXPECT_FALSE(audio_->is_capturing->get());
  EXPECT_EQ(audio_->capture_task->get(), nullptr);
  // No waiting here: the stream must already be closed when the stop command returns.
  EXPECT_EQ(server_->open_streams(), 0u);
  const auto heard = events();
  EXPECT_EQ(heard.front(), "capture-started 48000");
  EXPECT_EQ(heard.back(), "capture-stopped null");
}

TEST_F(CaptureCommandsTest, StopWithoutACaptureStillReportsStopped) {
  ASSERT_TRUE(run(stop_system_audio_capture(audio_, desktop_)));
  EXPECT_EQ(events(), std::vector<std::string>{"capture-stopped null"});
}

TEST_F(CaptureCommandsTest, WithoutAChannelTheStartIsRefusedButTheSettingsAreKept) {
  audio_state::VadConfig config;
  // A hop size given explicitly shows up in the stored settings although the start fails, which
  // proves they are stored before the channel is checked. No record call on the server shows that
  // the refusal comes before a stream is opened.
  config.hop_size = 512;
  EXPECT_EQ(start(config).error(),
            "Ordered audio transport is not ready; wait for audio initialization and try again");
  EXPECT_EQ(audio_->vad_config->get().hop_size, 512u);
  EXPECT_FALSE(audio_->is_capturing->get());
  EXPECT_EQ(server_->record_calls(), 0u);
}

TEST_F(CaptureCommandsTest, SettingsOutsideTheMemoryBoundsAreRefused) {
  register_channel();
  audio_state::VadConfig config;
  config.hop_size = 0;
  EXPECT_EQ(start(config).error(), "Invalid hop_size: must be 1-16384");
}

TEST_F(CaptureCommandsTest, RatesOutsideEightToNinetySixKilohertzAreRefused) {
  register_channel();
  struct Case {
    std::uint32_t rate;
    std::string error;
  };
  const Case cases[] = {{7999, "Invalid sample rate: 7999. Expected 8000-96000 Hz"},
                        {8000, ""},
                        {96000, ""},
                        {96001, "Invalid sample rate: 96001. Expected 8000-96000 Hz"}};
  // An empty error text stands for success. The stop after each row, refused or not, gives the
  // next rate a start with no capture to replace.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    server_->set_sink_rate("speakers", c.rate);
    const Status started = start();
    EXPECT_EQ(started ? "" : started.error(), c.error);
    ASSERT_TRUE(run(stop_system_audio_capture(audio_, desktop_)));
  }
}

TEST_F(CaptureCommandsTest, ASecondStartReplacesTheFirstWithoutAStoppedEvent) {
  register_channel();
  ASSERT_TRUE(start());
  ASSERT_TRUE(start());
  // The replaced capture must have released its stream by the time the second start returns, or
  // two would be open.
  EXPECT_EQ(server_->open_streams(), 1u);
  std::vector<std::string> captures;
  for (const auto& e : events())
    if (e.starts_with("capture-")) captures.push_back(e);
  EXPECT_EQ(captures, (std::vector<std::string>{"capture-started 48000", "capture-started 48000"}));
  EXPECT_TRUE(audio_->is_capturing->get());
}

TEST_F(CaptureCommandsTest, AStartFailingAfterItReplacedACaptureReportsTheStop) {
  register_channel();
  ASSERT_TRUE(start());
  // With no default sink the new start fails, but by then the old capture is gone. Listeners last
  // heard "capture-started", so the failure has to be followed by a stop event.
  server_->set_default_sink("");
  EXPECT_EQ(start().error(), "Failed to access system audio: no default output device");
  EXPECT_FALSE(audio_->is_capturing->get());
  EXPECT_EQ(events().back(), "capture-stopped null");
}

TEST_F(CaptureCommandsTest, ARecoveryThatNeverSucceedsEndsTheCapture) {
  register_channel();
  audio_state::VadConfig config;
  config.enabled = true;
  ASSERT_TRUE(start(config));
  server_->set_default_sink("");  // every reopen fails
  // The sink is removed and the clock moved before the flag is raised, so the session cannot
  // notice the change while a reopen would still succeed.
  clock_.advance(2s);
  output_changed_ = true;  // the next stall finds the output changed
  ASSERT_TRUE(wait_for("capture-stopped"));
  const auto heard = events();
  const std::vector<std::string> expected{
      "capture-started 48000", "speaker-capture-restarted {\"reason\":\"device_changed\"}",
      "audio-device-change-started {\"source\":\"speaker\"}"};
  // Guards the index arithmetic below and leaves room for further events between the first three
  // and the last two.
  ASSERT_GE(heard.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 3), expected);
  // Compares the beginning only, as the payload goes on after the reason. The error must come
  // before the stop, which closes the list.
  EXPECT_TRUE(heard[heard.size() - 2].starts_with(
      "audio-capture-integrity-error "
      "{\"source\":\"speaker\",\"reason\":\"device_recovery_timeout\""));
  EXPECT_EQ(heard.back(), "capture-stopped null");
  EXPECT_FALSE(audio_->is_capturing->get());
  EXPECT_EQ(audio_->capture_task->get(), nullptr);
}

TEST_F(CaptureCommandsTest, AReopenedStreamRecoversAfterHalfASecondOfAudio) {
  register_channel();
  audio_state::VadConfig config;
  config.enabled = true;
  ASSERT_TRUE(start(config));
  clock_.advance(2s);
  output_changed_ = true;
  ASSERT_TRUE(wait_for("audio-device-change-started"));
  const std::vector<float> block(4800, 0.1f);
  // The test cannot tell when the new stream is open, so it keeps pushing blocks until recovery is
  // reported. At most 400 rounds of 50 ms make about 20 s.
  for (int i = 0; i < 400 && !wait_for_quick("audio-device-change-recovered"); ++i)
    server_->push("speakers.monitor", block, 2);
  EXPECT_TRUE(wait_for("audio-device-change-recovered"));
}

TEST_F(CaptureCommandsTest, OverlappingStartsLeaveExactlyOneCapture) {
  register_channel();
  // Both starts are spawned before either is awaited, so the two runtime threads can interleave
  // them. Both must succeed, one replacing the other, and a single stream may remain.
  auto first = runtime_.spawn(
      start_system_audio_capture(audio_, channel_, desktop_, std::nullopt, std::nullopt));
  auto second = runtime_.spawn(
      start_system_audio_capture(audio_, channel_, desktop_, std::nullopt, std::nullopt));
  EXPECT_TRUE(first.wait());
  EXPECT_TRUE(second.wait());
  EXPECT_EQ(server_->open_streams(), 1u);
  ASSERT_TRUE(run(stop_system_audio_capture(audio_, desktop_)));
  EXPECT_EQ(server_->open_streams(), 0u);
}

TEST_F(CaptureCommandsTest, ASupervisorEndingAtOnceStillClearsItsStoredHandle) {
  register_channel();
  CaptureEnv env = env_;
  // With no detector the session ends right away, perhaps before the start command has stored the
  // task handle. The handle must not be left behind in that case, or the state would show a
  // capture that is over.
  env.session.make_detector =
      []() -> Result<std::unique_ptr<continuous_capture::continuous::WindowDetector>> {
    return error("model missing");
  };
  install_capture_env(env);
  ASSERT_TRUE(start());
  ASSERT_TRUE(wait_for("capture-stopped"));
  EXPECT_EQ(audio_->capture_task->get(), nullptr);
  EXPECT_FALSE(audio_->is_capturing->get());
}

}  // namespace
}  // namespace speaker::commands::command::capture
