// Speech-segment capture on a scripted sound server: how a session ends when
// the server changes under it. The segmenting itself is hop_segmenter_test's.
#include "speaker/vad_capture/vad_capture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "speaker/audio_ipc/transport.h"
#include "speaker/capture_common/streaming/speech_tagger.h"
#include "speaker/support/monitor_session.h"
#include "support/fake_audio.h"
#include "support/fake_desktop.h"

namespace speaker::vad_capture {
namespace {

using namespace std::chrono_literals;
using capture_common::CaptureExit;
namespace pd = platform::desktop;

class QuietDetector final : public capture_common::SpeechDetector {
 public:
  Result<float> detect_speech_prob(std::span<const float>) override { return 0.0f; }
};

class VadCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::shared_ptr<pd::Desktop>(pd::fake::create({}));
    desktop_->listen_all([this](const pd::Event& e) {
      std::lock_guard lock(mutex_);
      if (e.name == "audio-chunk-test") ++chunks_;
      cv_.notify_all();
    });
    world_ = std::make_unique<speaker_test::MonitorSession>(desktop_, clock_, 16000);
    ASSERT_TRUE(world_->stream);
    world_->server->add_sink("headset", 48000, 2);
    app_ = world_->app;
    server_ = world_->server;
    stream_ = std::move(world_->stream);
  }
  void start() {
    continuous_capture::continuous::SessionEnv env;
    env.clock = &clock_;
    env.debug_audio = false;
    env.output_changed_from = [](std::string_view) { return false; };
    env.now_ms = [] { return std::int64_t{1'000'000}; };
    audio_state::VadConfig config;
    config.enabled = true;
    world_->run(run_vad_capture(
        app_, std::move(stream_), "speakers", clock_.monotonic_now(), config, 16000, env, [] {
          return Result<std::unique_ptr<capture_common::StreamingSpeechTagger>>(
              std::make_unique<capture_common::StreamingSpeechTagger>(
                  std::make_unique<QuietDetector>()));
        }));
  }
  CaptureExit finish() { return world_->finish(); }
  void push(std::size_t samples, float value) { world_->push(samples, value); }
  bool wait_for_chunks(std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] { return chunks_ >= count; });
  }

  core::clock::ManualClock clock_;
  std::shared_ptr<pd::Desktop> desktop_;
  capture_common::App app_;
  std::unique_ptr<speaker_test::MonitorSession> world_;
  std::shared_ptr<platform::audio::fake::FakeAudioServer> server_;
  std::unique_ptr<runtime::system_capture::VerifiedStream> stream_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t chunks_ = 0;  // guarded by mutex_
};

TEST_F(VadCaptureTest, AStreamTheServerEndsRestartsAtOnce) {
  push(1600, 0.2f);
  start();
  ASSERT_TRUE(wait_for_chunks(1));
  server_->remove_device("speakers");
  EXPECT_EQ(finish(), CaptureExit::RestartSilentStream);
}

TEST_F(VadCaptureTest, TheServerNamingAnotherOutputRestartsAtOnce) {
  push(1600, 0.2f);
  start();
  ASSERT_TRUE(wait_for_chunks(1));
  // Sound still flows, nothing stalls and the clock never moves: the server's
  // own word is what ends the session.
  server_->set_default_sink("headset");
  push(1600, 0.2f);
  EXPECT_EQ(finish(), CaptureExit::RestartDeviceChanged);
}

TEST_F(VadCaptureTest, AFailedChannelStopsTheCapture) {
  const auto channel = app_.state<audio_ipc::AudioPcmChannelState>();
  channel->json_fallback_enabled.store(false);  // registered once, now gone
  start();
  EXPECT_EQ(finish(), CaptureExit::Stopped);
}

}  // namespace
}  // namespace speaker::vad_capture
