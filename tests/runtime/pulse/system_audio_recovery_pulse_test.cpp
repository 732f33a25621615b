// System-audio capture through the real application commands against a private
// PulseAudio daemon, in both capture modes, while the desktop changes under it:
// the default output switched, removed with another left, removed with none
// left and then added back, and the sound server restarted. Each time capture
// announces the change, recovers on the new output, and the interface hears
// played audio again; capture never stops. The channel acknowledges every batch
// as the interface does, so audio flows for the whole case.
//
// The time from the change to the recovery announcement is printed
// ("[recovery-timing] ..."), never asserted: a loaded machine may be slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "core/runtime.h"
#include "ipc/router_fixture.h"
#include "platform/audio/pulse_server.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker/audio_ipc/batch.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "speaker/audio_state/audio_state.h"
#include "support/fake_desktop.h"
#include "support/pulse_daemon.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using router_test::call;
using router_test::FakeReply;
namespace pd = platform::desktop;

// The interface's end of the channel: every batch is read with the interface's
// checks and acknowledged at once; system-audio frames holding sound are timed.
class AckingChannel final : public pd::Channel {
 public:
  std::uint64_t id() const override { return 9; }
  bool send_json(std::string) override { return true; }
  bool send_bytes(std::vector<std::uint8_t> bytes) override {
    auto batch = speaker::audio_ipc::read_batch(bytes, std::nullopt);
    if (!batch) {
      bad_batches.fetch_add(1);
      return true;
    }
    for (const auto& frame : batch->frames) {
      if (frame.source != speaker::audio_ipc::source_speaker) continue;
      const auto* samples = reinterpret_cast<const std::int16_t*>(frame.payload.data());
      const std::size_t count = frame.payload.size() / 2;
      if (std::any_of(samples, samples + count,
                      [](std::int16_t s) { return s > 300 || s < -300; })) {
        std::lock_guard lock(mutex);
        last_sound = Clock::now();
        heard.notify_all();
      }
    }
    (void)speaker::audio_ipc::ack_audio_pcm_batch(state, registration, batch->last_sequence);
    return true;
  }
  // Waits until a system-audio frame with sound arrives after `since`.
  bool sound_after(Clock::time_point since, std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return heard.wait_for(lock, limit, [&] { return last_sound && *last_sound > since; });
  }

  std::shared_ptr<speaker::audio_ipc::AudioPcmChannelState> state;
  std::uint64_t registration = 0;
  std::atomic<std::size_t> bad_batches{0};
  std::mutex mutex;
  std::condition_variable heard;
  std::optional<Clock::time_point> last_sound;  // guarded by mutex
};

enum class Change { switched, removed_other_left, removed_none_left_then_added, server_restarted };

struct Case {
  const char* name;
  bool speech_segments;  // vad_config enabled: the interface's default
  Change change;
};

// The interface's default settings of speech-segment capture.
constexpr const char* kSegmentConfig =
    R"({"vadConfig":{"enabled":true,"hop_size":256,"sensitivity_rms":0.045,)"
    R"("peak_threshold":0.12,"silence_chunks":45,"min_speech_chunks":20,"pre_speech_chunks":12,)"
    R"("noise_gate_threshold":0.02,"max_recording_duration_secs":60,"denoiser_enabled":false}})";

class SystemAudioRecovery : public ::testing::TestWithParam<Case> {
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
      if (e.name.starts_with("audio-chunk") || e.name == "recording-progress") return;
      std::lock_guard lock(mutex_);
      events_.push_back({e.name, e.payload_json, Clock::now()});
      cv_.notify_all();
    });
    states_->manage(audio_);
    states_->manage(channel_state_);
    states_->manage(desktop_);
    handler_ =
        runtime::command_table::make_invoke_handler({.states = states_, .runtime = &runtime_});
    channel_->state = channel_state_;
    auto id =
        speaker::audio_ipc::register_audio_pcm_channel(channel_state_, audio_, desktop_, channel_);
    ASSERT_TRUE(id) << id.error();
    channel_->registration = *id;
  }
  void TearDown() override {
    if (!daemon_) return;
    EXPECT_EQ(invoke("stop_system_audio_capture"), "json null");
    speaker::audio_ipc::unregister_audio_pcm_channel(channel_state_, audio_,
                                                     channel_->registration);
    runtime_.stop();
    runtime_.join();
    platform::audio::install_server(nullptr);
  }
  std::string invoke(const std::string& command, const std::string& args = "{}") {
    auto reply = std::make_shared<FakeReply>();
    handler_(call(command, args), reply);
    return reply->wait();
  }
  struct Heard {
    std::string name;
    std::string payload;
    Clock::time_point at;
  };
  // The first `name` heard at or after `since`.
  std::optional<Heard> wait_for(const std::string& name, Clock::time_point since,
                                std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mutex_);
    std::optional<Heard> found;
    cv_.wait_for(lock, limit, [&] {
      for (const Heard& h : events_)
        if (h.name == name && h.at >= since) {
          found = h;
          return true;
        }
      return false;
    });
    return found;
  }
  std::size_t count(const std::string& name) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                  [&](const Heard& h) { return h.name == name; }));
  }
  // Plays a tone into the current default output, in the background.
  void play() {
    const auto wav = daemon_->folder() / "tone.wav";
    ASSERT_EQ(std::system(("test -e " + wav.string() + " || sox -n -r 48000 -c 2 -b 16 " +
                           wav.string() + " synth 4 sine 440 vol 0.4 2>/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(daemon_->run("paplay " + wav.string() + " >/dev/null 2>&1 &"), 0);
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
  std::shared_ptr<AckingChannel> channel_ = std::make_shared<AckingChannel>();
  pd::InvokeHandler handler_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Heard> events_;  // guarded by mutex_
};

TEST_P(SystemAudioRecovery, CaptureRecoversAndTheInterfaceHearsSoundAgain) {
  const Case& c = GetParam();
  const auto began = Clock::now();
  EXPECT_EQ(invoke("start_system_audio_capture", c.speech_segments ? kSegmentConfig : "{}"),
            "json null");
  ASSERT_TRUE(wait_for("capture-started", began));
  play();
  ASSERT_TRUE(channel_->sound_after(began, 30s)) << "no sound before the change";

  const auto changed = Clock::now();
  switch (c.change) {
    case Change::switched:
      ASSERT_EQ(daemon_->run("pactl set-default-sink brisvale_b"), 0);
      break;
    case Change::removed_other_left: {
      const std::string module = daemon_->sink_module("brisvale_a");
      ASSERT_FALSE(module.empty());
      ASSERT_EQ(daemon_->run("pactl unload-module " + module), 0);
      break;
    }
    case Change::removed_none_left_then_added:
      ASSERT_EQ(daemon_->run("pactl unload-module module-null-sink"), 0);
      ASSERT_TRUE(wait_for("audio-device-change-started", changed));
      ASSERT_EQ(daemon_->run("pactl load-module module-null-sink sink_name=brisvale_c rate=48000 "
                             "channels=2 >/dev/null"),
                0);
      ASSERT_EQ(daemon_->run("pactl set-default-sink brisvale_c"), 0);
      break;
    case Change::server_restarted:
      ASSERT_TRUE(daemon_->restart().has_value());
      break;
  }
  const auto restarted = wait_for("speaker-capture-restarted", changed);
  ASSERT_TRUE(restarted);
  const auto recovered = wait_for("audio-device-change-recovered", changed);
  ASSERT_TRUE(recovered);
  EXPECT_EQ(recovered->payload, R"({"source":"speaker"})");
  std::cout
      << "[recovery-timing] case=" << c.name << " restart_ms="
      << std::chrono::duration_cast<std::chrono::milliseconds>(restarted->at - changed).count()
      << " recovered_ms="
      << std::chrono::duration_cast<std::chrono::milliseconds>(recovered->at - changed).count()
      << std::endl;
  RecordProperty(
      "recovered_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(recovered->at - changed).count()));

  const auto replay = Clock::now();
  play();
  EXPECT_TRUE(channel_->sound_after(replay, 30s)) << "no sound after the recovery";
  EXPECT_EQ(count("capture-stopped"), 0u);
  EXPECT_EQ(count("audio-capture-integrity-error"), 0u);
  EXPECT_EQ(channel_->bad_batches.load(), 0u);
  EXPECT_EQ(invoke("get_capture_status"), "json true");
}

INSTANTIATE_TEST_SUITE_P(
    BothModes, SystemAudioRecovery,
    ::testing::Values(Case{"segments_switched", true, Change::switched},
                      Case{"segments_removed_other_left", true, Change::removed_other_left},
                      Case{"segments_removed_none_left_then_added", true,
                           Change::removed_none_left_then_added},
                      Case{"segments_server_restarted", true, Change::server_restarted},
                      Case{"continuous_switched", false, Change::switched},
                      Case{"continuous_removed_other_left", false, Change::removed_other_left},
                      Case{"continuous_removed_none_left_then_added", false,
                           Change::removed_none_left_then_added},
                      Case{"continuous_server_restarted", false, Change::server_restarted}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
