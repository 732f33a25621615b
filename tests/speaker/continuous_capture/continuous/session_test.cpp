/*
 * Runs the continuous capture loop on a second thread against a fake desktop and a fake audio
 * server, and judges it by the desktop events it emits and the exit value it returns. The
 * fixture's listener records events under a mutex while the test thread pushes samples, waits for
 * a named event, then stops the run or changes the audio world, and at last collects the exit.
 * Time comes from a manual clock, so silence grows just when a test advances it. Samples pushed
 * before the start wait in the stream, which makes the totals predictable.
 */
#include "speaker/continuous_capture/continuous/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/desktop/state_registry.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/support/monitor_session.h"
#include "speaker/system_input/speaker_input.h"
#include "support/fake_audio.h"
#include "support/fake_desktop.h"

namespace speaker::continuous_capture::continuous {
namespace {

using namespace std::chrono_literals;
using capture_common::CaptureExit;
namespace pd = platform::desktop;

class FixedDetector final : public WindowDetector {
 public:
  // The probability is zero for any window, so no outcome in these tests can depend on detected
  // speech.
  Result<float> detect_speech_prob(std::span<const float>) override { return 0.0f; }
};

class ContinuousSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::shared_ptr<pd::Desktop>(pd::fake::create({}));
    desktop_->listen_all([this](const pd::Event& e) {
      // The run emits from its own thread while the test reads the lists, so the listener and the
      // tests' checks share this lock.
      std::lock_guard lock(mutex_);
      if (e.name == "audio-chunk-test") {
        // Chunk events are counted and not stored, which keeps them out of the ordered comparisons
        // of event names.
        ++chunks_;
      } else {
        // Name and payload are pushed under one lock, so the same index in both lists means the
        // same event.
        events_.push_back(e.name);
        payloads_.push_back(e.payload_json);
      }
      cv_.notify_all();
    });
    world_ = std::make_unique<speaker_test::MonitorSession>(desktop_, clock_, 16000);
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to move a null
    // stream into the run.
    ASSERT_TRUE(world_->stream);
    app_ = world_->app;
    server_ = world_->server;
    recovery_ = world_->recovery;
    stream_ = std::move(world_->stream);
  }
  // Starts the run on its own thread.
  void start(std::optional<std::filesystem::path> desktop = std::nullopt) {
    SessionEnv env;
    // The debug dump is switched on exactly when a test passes a folder, so the other tests write
    // no files.
    env.debug_audio = desktop.has_value();
    env.desktop_folder = [desktop] { return desktop; };
    env.clock = &clock_;
    env.make_detector = []() -> Result<std::unique_ptr<WindowDetector>> {
      return std::unique_ptr<WindowDetector>(std::make_unique<FixedDetector>());
    };
    // Reads the flag anew at each call, so a test can change the answer while the run is going.
    env.output_changed_from = [this](std::string_view) { return output_changed_.load(); };
    env.now_ms = [] { return std::int64_t{1'000'000}; };
    // Moves the stream into the run, so a test can call start once. The monotonic time taken here
    // is the run's starting point, and a later advance of the clock counts as time since then.
    world_->run(run_continuous_capture(app_, std::move(stream_), 16000, audio_state::VadConfig{},
                                       "speakers", clock_.monotonic_now(), env));
  }
  CaptureExit finish() { return world_->finish(); }
  void push(std::size_t samples, float value) { world_->push(samples, value); }
  // The predicate counts the events recorded so far, so one that arrived before this call still
  // satisfies it. The 20 s are real time, not the manual clock's, and on running out the answer is
  // false.
  bool wait_for_event(const std::string& name, std::size_t times) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] {
      return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), name)) >= times;
    });
  }

  // Declared first and so destroyed last, after the monitor session that was built with it.
  core::clock::ManualClock clock_;
  std::shared_ptr<pd::Desktop> desktop_;
  capture_common::App app_;
  std::unique_ptr<speaker_test::MonitorSession> world_;
  std::shared_ptr<platform::audio::fake::FakeAudioServer> server_;
  std::shared_ptr<runtime::system_capture::SpeakerRecovery> recovery_;
  std::unique_ptr<runtime::system_capture::VerifiedStream> stream_;
  // Atomic because the test thread writes it and the capture run reads it through the environment
  // callback.
  std::atomic<bool> output_changed_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<std::string> payloads_;
  std::size_t chunks_ = 0;
};

TEST(ContinuousSession, ChunkLengthAndDurationPerRate) {
  struct Case {
    std::uint32_t rate;
    std::uint64_t block;
    std::int64_t ms;
  };
  // A block is 512 samples at 16 kHz carried over to the source rate and rounded up: 512 x 44100 /
  // 16000 = 1411.2 gives 1412, and 22050 Hz gives 705.6, so 706. Despite the rounding the duration
  // stays at 32 ms.
  for (const Case& c : {Case{48000, 1536, 32}, Case{44100, 1412, 32}, Case{22050, 706, 32},
                        Case{16000, 512, 32}, Case{8000, 256, 32}}) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(source_samples_per_window(c.rate), c.block);
    EXPECT_EQ(chunk_ms_for(c.rate), c.ms);
  }
}

TEST_F(ContinuousSessionTest, ManualStopFlushesThenCompletesThenStops) {
  push(2 * 16000 + 160, 0.2f);  // waiting in the ring: the run reads it in whole blocks
  start();
  ASSERT_TRUE(wait_for_event("recording-progress", 2));
  ASSERT_TRUE(desktop_->emit(manual_stop_event, "null"));
  EXPECT_EQ(finish(), CaptureExit::Stopped);
  std::lock_guard lock(mutex_);
  const std::vector<std::string> expected{"continuous-recording-start", "manual-stop-continuous",
                                          "continuous-recording-complete",
                                          "continuous-recording-stopped"};
  std::vector<std::string> others;
  // Progress events are taken out so that the comparison fixes the order of the remaining ones.
  for (const auto& e : events_)
    if (e != "recording-progress") others.push_back(e);
  EXPECT_EQ(others, expected);
  EXPECT_EQ(payloads_.front(), "180");
  // 32160 samples: 62 whole chunks, and the last 416 samples flushed as one.
  EXPECT_EQ(chunks_, 63u);
  // Counts samples received, not windows: 63 full windows would be 32256.
  EXPECT_EQ(recovery_->samples_since_open(), 32160u);
}

// Nothing is pushed, so the recording is empty at the stop: the error event takes the place of the
// completion event, and the stopped event still comes last.
TEST_F(ContinuousSessionTest, StopBeforeAnySampleReportsNoAudio) {
  start();
  ASSERT_TRUE(wait_for_event("continuous-recording-start", 1));
  ASSERT_TRUE(desktop_->emit(manual_stop_event, "null"));
  EXPECT_EQ(finish(), CaptureExit::Stopped);
  std::lock_guard lock(mutex_);
  // Without two entries the unsigned size() - 2 below would wrap round and index far outside the
  // list.
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_[events_.size() - 2], "audio-encoding-error");
  // Payloads are JSON text, so the quotation marks belong to the expected value.
  EXPECT_EQ(payloads_[payloads_.size() - 2], "\"No audio recorded\"");
  EXPECT_EQ(events_.back(), "continuous-recording-stopped");
}

TEST_F(ContinuousSessionTest, SilenceOnAChangedOutputRestartsWithoutEndEvents) {
  output_changed_ = true;
  start();
  ASSERT_TRUE(wait_for_event("continuous-recording-start", 1));
  // Four seconds exceed the 3 s silence limit. The clock moves before the zeros are pushed, so the
  // first silent samples already arrive late enough to trigger the comparison of outputs.
  clock_.advance(4s);
  push(160, 0.0f);
  EXPECT_EQ(finish(), CaptureExit::RestartDeviceChanged);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "continuous-recording-stopped"), 0);
}

TEST_F(ContinuousSessionTest, AStreamTheServerEndsRestartsAtOnceWithoutEndEvents) {
  push(16000, 0.2f);
  start();
  ASSERT_TRUE(wait_for_event("recording-progress", 1));
  // The output goes away: no dead-stream timeout (the clock never moves here).
  server_->remove_device("speakers");
  EXPECT_EQ(finish(), CaptureExit::RestartSilentStream);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "continuous-recording-complete"), 0);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "continuous-recording-stopped"), 0);
}

TEST_F(ContinuousSessionTest, TheServerNamingAnotherOutputRestartsAtOnce) {
  push(16000, 0.2f);
  start();
  ASSERT_TRUE(wait_for_event("recording-progress", 1));
  // Sound still flows and no zero run has passed: the server's word decides.
  server_->add_sink("headset", 48000, 2);
  // The sink is added first so that the new default names a device the server has. output_changed_
  // stays false, so the restart cannot come from the silence rule.
  server_->set_default_sink("headset");
  push(1600, 0.2f);
  EXPECT_EQ(finish(), CaptureExit::RestartDeviceChanged);
}

TEST_F(ContinuousSessionTest, TheDebugSwitchSavesTheFirstFiveSecondsOnce) {
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's files.
  const auto desktop = std::filesystem::temp_directory_path() /
                       ("brisvale-debug-dump-" + std::to_string(::getpid()));
  std::filesystem::create_directories(desktop);
  // Six seconds are 96000 samples, more than the dump needs, so audio is still flowing after it
  // has been saved and a second save would show in the count.
  push(6 * 16000, 0.2f);
  start(desktop);
  ASSERT_TRUE(wait_for_event("debug-audio-saved", 1));
  ASSERT_TRUE(desktop_->emit(manual_stop_event, "null"));
  finish();
  // 157 chunks of 512 reach 80000 samples; at 16 kHz both files hold them.
  const auto original = desktop / "brisvale_debug_audio_ORIGINAL.wav";
  // A 44-byte WAV header and two bytes per sample: 157 x 512 = 80384 samples make 160812 bytes.
  // One chunk fewer would be 79872 samples, short of five seconds.
  EXPECT_EQ(std::filesystem::file_size(original), 44u + 2u * 157u * 512u);
  EXPECT_EQ(std::filesystem::file_size(desktop / "brisvale_debug_audio_16k.wav"),
            44u + 2u * 157u * 512u);
  // Recordings of the user's microphone: theirs alone.
  for (const char* name : {"brisvale_debug_audio_ORIGINAL.wav", "brisvale_debug_audio_16k.wav"}) {
    EXPECT_EQ(std::filesystem::status(desktop / name).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << name;
  }
  std::lock_guard lock(mutex_);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "debug-audio-saved"), 1);
  std::filesystem::remove_all(desktop);
}

TEST_F(ContinuousSessionTest, AFailedDetectorEndsTheRunAtOnce) {
  // Built by hand because start() supplies a detector that works.
  SessionEnv env;
  env.clock = &clock_;
  env.make_detector = []() -> Result<std::unique_ptr<WindowDetector>> {
    return error("model missing");
  };
  world_->run(run_continuous_capture(app_, std::move(stream_), 16000, audio_state::VadConfig{},
                                     "speakers", clock_.monotonic_now(), env));
  EXPECT_EQ(finish(), CaptureExit::Stopped);
  // The start event goes out before the detector is made, and a failure there adds neither a
  // completion nor a stopped event, although the exit value is Stopped.
  EXPECT_EQ(events_, std::vector<std::string>{"continuous-recording-start"});
}

}  // namespace
}  // namespace speaker::continuous_capture::continuous
