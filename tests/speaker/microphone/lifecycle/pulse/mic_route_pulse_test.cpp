// Microphone capture through the application's router against a private
// PulseAudio daemon whose null source is the microphone: start, first audio,
// the frames' path, a default-source change recovered mid-capture, and stop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "ipc/router_fixture.h"
#include "platform/audio/audio_server.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/microphone/capture_state.h"
#include "speaker/support/audio_log_tail.h"
#include "support/fake_desktop.h"
#include "support/pulse_daemon.h"

namespace {

using router_test::call;
using router_test::FakeReply;
using namespace std::chrono_literals;

class MicRoutePulse : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::PulseDaemon::start();
    if (!started) GTEST_SKIP() << started.error();
    daemon_ = std::move(*started);
    platform::audio::install_server(nullptr);
    runtime_.start();
    desktop_ = platform::desktop::fake::create({});
    desktop_->listen_all([this](const platform::desktop::Event& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e.name + " " + e.payload_json);
    });
    states_->manage(std::shared_ptr<platform::desktop::Desktop>(desktop_));
    states_->manage(std::make_shared<speaker::audio_ipc::AudioPcmChannelState>());
    states_->manage(std::make_shared<speaker::microphone::types::MicCaptureState>());
    handler_ =
        runtime::command_table::make_invoke_handler({.states = states_, .runtime = &runtime_});
  }
  void TearDown() override {
    if (!daemon_) return;
    (void)invoke("stop_mic_capture");
    runtime_.stop();
    runtime_.join();
    unsetenv("BRISVALE_AEC3");
    unsetenv("BRISVALE_VPIO");
  }
  std::string invoke(const std::string& command) {
    auto reply = std::make_shared<FakeReply>();
    handler_(call(command), reply);
    // Events from the capture threads reach listeners only while the loop runs.
    for (int i = 0; i < 4000 && reply->answers().empty(); ++i) {
      desktop_->run_pending();
      std::this_thread::sleep_for(5ms);
    }
    return reply->wait();
  }
  // Pumps the loop until `pred` holds over the events heard (at most `limit`).
  bool heard(const std::function<bool(const std::string&)>& pred,
             std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      desktop_->run_pending();
      {
        std::lock_guard lock(mutex_);
        for (const std::string& e : events_) {
          if (pred(e)) return true;
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::unique_ptr<support::PulseDaemon> daemon_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 2}};
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_;
  std::shared_ptr<platform::desktop::StateRegistry> states_ =
      std::make_shared<platform::desktop::StateRegistry>();
  platform::desktop::InvokeHandler handler_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(MicRoutePulse, the_raw_path_starts_delivers_recovers_from_a_default_change_and_stops) {
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "0", 1);
  speaker_test::AudioLogTail log;
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  EXPECT_TRUE(heard([](const std::string& e) {
    return e.starts_with("mic-chunk ") &&
           e.find("\"capture_path\":\"raw_cpal\"") != std::string::npos;
  })) << "frames before any channel registration go out as JSON events";

  ASSERT_EQ(daemon_->run("pactl load-module module-null-source source_name=brisvale_mic2 "
                         "rate=44100 channels=2 >/dev/null"),
            0);
  ASSERT_EQ(daemon_->run("pactl set-default-source brisvale_mic2"), 0);
  EXPECT_TRUE(heard([](const std::string& e) {
    return e == R"(audio-device-change-started {"source":"microphone"})";
  }));
  EXPECT_TRUE(heard([](const std::string& e) {
    return e == R"(audio-device-change-recovered {"source":"microphone"})";
  })) << "the new default delivered half a second of audio";

  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
  EXPECT_TRUE(log.saw("[mic-capture] stop_requested"));
}

TEST_F(MicRoutePulse, the_echo_cancelling_path_marks_its_frames) {
  setenv("BRISVALE_AEC3", "1", 1);
  setenv("BRISVALE_VPIO", "0", 1);
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  EXPECT_TRUE(heard([](const std::string& e) {
    return e.starts_with("mic-chunk ") &&
           e.find("\"capture_path\":\"aec3_software\",\"echo_cancelled\":true") !=
               std::string::npos;
  }));
  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
}

TEST_F(MicRoutePulse, voice_processing_without_an_echo_cancelled_source_falls_back_to_raw) {
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "1", 1);
  speaker_test::AudioLogTail log;
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  EXPECT_TRUE(heard([](const std::string& e) {
    return e.starts_with("mic-chunk ") &&
           e.find("\"capture_path\":\"raw_cpal\"") != std::string::npos &&
           e.find("\"vpio\":false") != std::string::npos;
  }));
  bool fell_back = false;
  for (const std::string& m : log.messages()) {
    fell_back = fell_back || m.starts_with("[mic-capture] path_failed path=macos_vpio");
  }
  EXPECT_TRUE(fell_back);
  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
}

TEST_F(MicRoutePulse, voice_processing_records_the_servers_echo_cancelled_source) {
  // The user's own configuration would load it; the application never does.
  if (daemon_->run("pactl load-module module-echo-cancel source_master=brisvale_mic "
                   "sink_master=brisvale_a aec_method=webrtc >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "module-echo-cancel is not available";
  }
  ASSERT_EQ(daemon_->run("pactl set-default-source brisvale_mic.echo-cancel"), 0);
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "1", 1);
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  EXPECT_TRUE(heard([](const std::string& e) {
    return e.starts_with("mic-chunk ") &&
           e.find("\"vpio\":true,\"capture_path\":\"macos_vpio\"") != std::string::npos;
  }));
  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
}

TEST_F(MicRoutePulse, a_source_that_never_delivers_restarts_three_times_then_gives_up) {
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "0", 1);
  const std::string fifo = (daemon_->folder() / "silent.fifo").string();
  ASSERT_EQ(daemon_->run("pactl load-module module-pipe-source source_name=brisvale_silent file=" +
                         fifo + " rate=16000 channels=1 >/dev/null"),
            0);
  ASSERT_EQ(daemon_->run("pactl set-default-source brisvale_silent"), 0);
  speaker_test::AudioLogTail log;
  EXPECT_EQ(invoke("start_mic_capture"), "json null") << "the stream opens; no sample comes";
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  bool reported = false;
  while (!reported && std::chrono::steady_clock::now() < deadline) {
    for (std::string& m : log.messages()) {
      reported = reported || m.starts_with("[mic-capture] failure_report");
      lines.push_back(std::move(m));
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(reported);
  std::vector<std::string> restarts, no_pcm;
  for (const std::string& m : lines) {
    if (m.starts_with("[mic-capture] startup_restart reason=raw_no_first_pcm"))
      restarts.push_back(m);
    if (m.starts_with("[mic-capture] raw_no_first_pcm")) no_pcm.push_back(m);
  }
  ASSERT_EQ(restarts.size(), 3u);
  EXPECT_NE(restarts[2].find("attempt=3 max_attempts=3"), std::string::npos) << restarts[2];
  EXPECT_EQ(no_pcm.size(), 4u);
  EXPECT_EQ(invoke("wait_mic_first_audio"),
            "reject Microphone initialization failed before audio became ready "
            "[mic_cause=no_frames hr=none]");
}

TEST_F(MicRoutePulse, unloading_every_source_ends_the_episode_after_30_seconds) {
  setenv("BRISVALE_AEC3", "0", 1);
  setenv("BRISVALE_VPIO", "0", 1);
  EXPECT_EQ(invoke("start_mic_capture"), "json null");
  EXPECT_EQ(invoke("wait_mic_first_audio"), "json null");
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-source"), 0);
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-sink"), 0);
  EXPECT_TRUE(heard([](const std::string& e) {
    return e == R"(audio-device-change-started {"source":"microphone"})";
  }));
  EXPECT_TRUE(heard(
      [](const std::string& e) {
        return e.starts_with("audio-capture-integrity-error ") &&
               e.find("\"reason\":\"device_recovery_timeout\"") != std::string::npos;
      },
      45s));
  EXPECT_EQ(invoke("stop_mic_capture"), "json null");
}

}  // namespace
