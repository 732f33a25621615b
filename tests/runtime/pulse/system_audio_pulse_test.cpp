// System-audio capture end to end against a private PulseAudio daemon: the
// commands through the application's router, the PCM channel registered as the
// interface does, and real playback into the null sinks.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "core/encoding.h"
#include "core/runtime.h"
#include "ipc/router_fixture.h"
#include "platform/audio/pulse_server.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "speaker/audio_state/audio_state.h"
#include "support/fake_desktop.h"
#include "support/pulse_daemon.h"

namespace {

using namespace std::chrono_literals;
using router_test::call;
using router_test::FakeReply;
namespace pd = platform::desktop;

class CountingChannel final : public pd::Channel {
 public:
  std::uint64_t id() const override { return 5; }
  bool send_json(std::string) override { return true; }
  bool send_bytes(std::vector<std::uint8_t>) override {
    ++batches;
    return true;
  }
  std::atomic<std::size_t> batches{0};
};

class SystemAudioPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::PulseDaemon::start();
    if (!started) GTEST_SKIP() << started.error();
    daemon_ = std::move(*started);
    server_ = platform::audio::make_pulse_server();
    platform::audio::install_server(server_);
    ASSERT_TRUE(support::wait_for_devices(
        *server_, [](const platform::audio::DeviceSnapshot& d) { return d.default_sink(); }));
    runtime_.start();
    desktop_ = std::shared_ptr<pd::Desktop>(pd::fake::create({}));
    desktop_->listen_all([this](const pd::Event& e) {
      std::lock_guard lock(mutex_);
      events_.push_back({e.name, e.payload_json});
      cv_.notify_all();
    });
    states_->manage(audio_);
    states_->manage(channel_state_);
    states_->manage(desktop_);
    handler_ =
        runtime::command_table::make_invoke_handler({.states = states_, .runtime = &runtime_});
    auto id =
        speaker::audio_ipc::register_audio_pcm_channel(channel_state_, audio_, desktop_, channel_);
    ASSERT_TRUE(id) << id.error();
    registration_ = *id;
  }
  void TearDown() override {
    if (!daemon_) return;
    EXPECT_EQ(invoke("stop_system_audio_capture"), "json null");
    speaker::audio_ipc::unregister_audio_pcm_channel(channel_state_, audio_, registration_);
    runtime_.stop();
    runtime_.join();
    platform::audio::install_server(nullptr);
  }
  std::string invoke(const std::string& command, const std::string& args = "{}") {
    auto reply = std::make_shared<FakeReply>();
    handler_(call(command, args), reply);
    return reply->wait();
  }
  // Waits until `name` was heard `times` times; its last payload.
  std::optional<std::string> wait_for(const std::string& name, std::size_t times = 1,
                                      std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> last;
    cv_.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (const auto& [event, payload] : events_)
        if (event == name && ++seen == times) last = payload;
      return last.has_value();
    });
    return last;
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [event, payload] : events_)
      if (!event.starts_with("audio-chunk") && event != "recording-progress") out.push_back(event);
    return out;
  }
  void play_in_background(const std::string& sox_synth) {
    const auto wav = daemon_->folder() / "played.wav";
    ASSERT_EQ(std::system(
                  ("sox -n -r 48000 -c 2 -b 16 " + wav.string() + " " + sox_synth + " 2>/dev/null")
                      .c_str()),
              0);
    ASSERT_EQ(daemon_->run("paplay " + wav.string() + " &"), 0);
  }

  std::unique_ptr<support::PulseDaemon> daemon_;
  std::shared_ptr<platform::audio::AudioServer> server_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 2}};
  std::shared_ptr<pd::Desktop> desktop_;
  std::shared_ptr<pd::StateRegistry> states_ = std::make_shared<pd::StateRegistry>();
  std::shared_ptr<speaker::audio_state::AudioState> audio_ =
      std::make_shared<speaker::audio_state::AudioState>();
  std::shared_ptr<speaker::audio_ipc::AudioPcmChannelState> channel_state_ =
      std::make_shared<speaker::audio_ipc::AudioPcmChannelState>();
  std::shared_ptr<CountingChannel> channel_ = std::make_shared<CountingChannel>();
  std::uint64_t registration_ = 0;
  pd::InvokeHandler handler_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> events_;
};

TEST_F(SystemAudioPulse, ContinuousCaptureStreamsAndFinishesOnManualStop) {
  EXPECT_EQ(invoke("start_system_audio_capture"), "json null");
  EXPECT_EQ(wait_for("capture-started"), "48000");
  play_in_background("synth 3 sine 440 vol 0.3");
  ASSERT_TRUE(wait_for("continuous-recording-start"));
  ASSERT_TRUE(wait_for("recording-progress", 2));
  EXPECT_EQ(invoke("manual_stop_continuous"), "json null");
  ASSERT_TRUE(wait_for("continuous-recording-stopped"));
  const auto heard = names();
  const auto at = [&](const std::string& n) {
    return std::find(heard.begin(), heard.end(), n) - heard.begin();
  };
  EXPECT_LT(at("manual-stop-continuous"), at("continuous-recording-complete"));
  EXPECT_LT(at("continuous-recording-complete"), at("continuous-recording-stopped"));
  EXPECT_GT(channel_->batches.load(), 0u);  // unacknowledged: the channel holds the rest
}

TEST_F(SystemAudioPulse, SwitchingTheDefaultSinkRecoversOnTheNewOne) {
  EXPECT_EQ(invoke("start_system_audio_capture"), "json null");
  ASSERT_TRUE(wait_for("capture-started"));
  ASSERT_EQ(daemon_->run("pactl set-default-sink brisvale_b"), 0);
  EXPECT_EQ(wait_for("speaker-capture-restarted"), R"({"reason":"device_changed"})");
  ASSERT_TRUE(wait_for("audio-device-change-started"));
  EXPECT_EQ(wait_for("audio-device-change-recovered"), R"({"source":"speaker"})");
}

TEST_F(SystemAudioPulse, SpeechSegmentsComeAsWavAtTheSinkRate) {
  const auto speech = daemon_->folder() / "speech.wav";
  ASSERT_EQ(
      std::system(("espeak-ng -w " + speech.string() +
                   " 'the meeting starts now, please share the agenda' && sox " + speech.string() +
                   " -r 48000 -c 2 " + (daemon_->folder() / "speech48.wav").string())
                      .c_str()),
      0);
  EXPECT_EQ(invoke("start_system_audio_capture",
                   R"({"vadConfig":{"enabled":true,"hop_size":480,"sensitivity_rms":0.01,)"
                   R"("peak_threshold":0.05,"silence_chunks":30,"min_speech_chunks":5,)"
                   R"("pre_speech_chunks":2,"noise_gate_threshold":0.0,)"
                   R"("max_recording_duration_secs":60}})"),
            "json null");
  ASSERT_TRUE(wait_for("capture-started"));
  ASSERT_EQ(daemon_->run("paplay " + (daemon_->folder() / "speech48.wav").string()), 0);
  ASSERT_TRUE(wait_for("speech-start"));
  const auto detected = wait_for("speech-detected");
  ASSERT_TRUE(detected);
  const std::string b64 = detected->substr(1, detected->size() - 2);
  auto bytes = core::encoding::base64_decode(b64);
  ASSERT_TRUE(bytes);
  const auto wav = daemon_->folder() / "segment.wav";
  std::ofstream(wav, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()),
             static_cast<std::streamsize>(bytes->size()));
  EXPECT_EQ(daemon_->output("soxi -r " + wav.string()), "48000\n");
}

TEST_F(SystemAudioPulse, UnloadingEverySinkEndsTheCaptureAfterRecoveryGivesUp) {
  EXPECT_EQ(invoke("start_system_audio_capture"), "json null");
  ASSERT_TRUE(wait_for("capture-started"));
  // Chunks were delivered (a stream that ends before any keeps the run waiting).
  ASSERT_TRUE(wait_for("recording-progress"));
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-sink"), 0);
  EXPECT_EQ(wait_for("speaker-capture-restarted"), R"({"reason":"stream_ended"})");
  ASSERT_TRUE(wait_for("audio-device-change-started"));
  const auto integrity = wait_for("audio-capture-integrity-error", 1, 90s);
  ASSERT_TRUE(integrity);
  EXPECT_NE(integrity->find("device_recovery_timeout"), std::string::npos);
  EXPECT_TRUE(wait_for("capture-stopped"));
  EXPECT_EQ(invoke("get_capture_status"), "json false");
}

}  // namespace
