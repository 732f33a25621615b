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
#include <iostream>

#include "runtime/pulse/system_audio_world.h"

namespace {

using namespace system_audio_test;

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

class SystemAudioRecovery : public ::testing::TestWithParam<Case>, protected SystemAudioWorld {
 protected:
  void SetUp() override { set_up(); }
  void TearDown() override { tear_down(); }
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
