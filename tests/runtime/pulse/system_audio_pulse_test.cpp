// System-audio capture end to end against a private PulseAudio daemon: the
// commands through the application's router, the PCM channel registered as the
// interface does, and real playback into the null sinks.
#include <fstream>

#include "core/encoding.h"
#include "runtime/pulse/system_audio_world.h"

namespace {

using namespace system_audio_test;

class SystemAudioPulse : public ::testing::Test, protected SystemAudioWorld {
 protected:
  void SetUp() override { set_up(); }
  void TearDown() override { tear_down(); }
};

TEST_F(SystemAudioPulse, ContinuousCaptureStreamsAndFinishesOnManualStop) {
  EXPECT_EQ(invoke("start_system_audio_capture"), "json null");
  EXPECT_EQ(wait_for("capture-started", {})->payload, "48000");
  play("synth 3 sine 440 vol 0.3");
  ASSERT_TRUE(wait_for("continuous-recording-start", {}));
  ASSERT_TRUE(wait_for("recording-progress", {}, 60s, 2));
  EXPECT_EQ(invoke("manual_stop_continuous"), "json null");
  ASSERT_TRUE(wait_for("continuous-recording-stopped", {}));
  const auto heard = names();
  const auto at = [&](const std::string& n) {
    return std::find(heard.begin(), heard.end(), n) - heard.begin();
  };
  EXPECT_LT(at("manual-stop-continuous"), at("continuous-recording-complete"));
  EXPECT_LT(at("continuous-recording-complete"), at("continuous-recording-stopped"));
  EXPECT_EQ(channel_->bad_batches.load(), 0u);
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
  ASSERT_TRUE(wait_for("capture-started", {}));
  ASSERT_EQ(daemon_->run("paplay " + (daemon_->folder() / "speech48.wav").string()), 0);
  ASSERT_TRUE(wait_for("speech-start", {}));
  const auto detected = wait_for("speech-detected", {});
  ASSERT_TRUE(detected);
  const std::string b64 = detected->payload.substr(1, detected->payload.size() - 2);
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
  ASSERT_TRUE(wait_for("capture-started", {}));
  // Chunks were delivered (a stream that ends before any keeps the run waiting).
  ASSERT_TRUE(wait_for("recording-progress", {}));
  ASSERT_EQ(daemon_->run("pactl unload-module module-null-sink"), 0);
  EXPECT_EQ(wait_for("speaker-capture-restarted", {})->payload, R"({"reason":"stream_ended"})");
  ASSERT_TRUE(wait_for("audio-device-change-started", {}));
  const auto integrity = wait_for("audio-capture-integrity-error", {}, 90s);
  ASSERT_TRUE(integrity);
  EXPECT_NE(integrity->payload.find("device_recovery_timeout"), std::string::npos);
  EXPECT_TRUE(wait_for("capture-stopped", {}));
  EXPECT_EQ(invoke("get_capture_status"), "json false");
}

}  // namespace
