/*
 * Drives the worker that cuts queued microphone packets into 512-sample chunks, judges each for
 * speech and hands out timestamped 16-bit frames. Most tests push packets into a fixture, then run
 * the worker on the test thread with scripted probabilities and a fixed time, which makes the
 * results repeatable. The worker reports through shared state as well: the recovery counters, the
 * startup channel, the queue and the log. The last test starts the worker through its handle
 * instead and checks that dropping the handle ends it.
 */
#include "speaker/microphone/vad/vad_worker.h"

#include <gtest/gtest.h>

#include <deque>

#include "speaker/audio_ipc/frame.h"
#include "speaker/support/audio_log_tail.h"
#include "speaker/vora/session.h"
#include "support/fake_desktop.h"

namespace {

namespace vad = speaker::microphone::vad;
namespace ac = speaker::audio_clock;
namespace types = speaker::microphone::types;
namespace rec = speaker::microphone::recovery;
namespace pd = platform::desktop;

// Answers the scripted probabilities in order (then 0); an error where a
// probability is negative. Records what it was asked.
class ScriptedDetector final : public speaker::capture_common::SpeechDetector {
 public:
  explicit ScriptedDetector(std::vector<float> probs, std::vector<std::vector<float>>* inputs)
      : probs_(probs.begin(), probs.end()), inputs_(inputs) {}
  Result<float> detect_speech_prob(std::span<const float> window) override {
    // The window is recorded before the answer is chosen, so a call scripted to fail still shows
    // up in the inputs. A null pointer turns recording off.
    if (inputs_ != nullptr) inputs_->emplace_back(window.begin(), window.end());
    if (probs_.empty()) return 0.0f;
    const float p = probs_.front();
    probs_.pop_front();
    if (p < 0) return error("scripted failure");
    return p;
  }

 private:
  std::deque<float> probs_;
  std::vector<std::vector<float>>* inputs_;
};

// Owns everything the worker shares with its surroundings, so a test can set the path or echo flag
// before run() and read frames and counters after it. Packets must be pushed before run(), which
// closes the queue.
struct VadFixture {
  core::clock::ManualClock clock;
  std::shared_ptr<ac::AudioPacketQueue> queue = std::make_shared<ac::AudioPacketQueue>(64);
  std::shared_ptr<rec::MicRecovery> recovery =
      std::make_shared<rec::MicRecovery>(std::nullopt, clock);
  std::shared_ptr<std::atomic<bool>> echo_cancelled = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint8_t>> path = std::make_shared<std::atomic<std::uint8_t>>(0);
  std::vector<vad::MicFrameOut> frames;
  std::vector<std::vector<float>> detector_inputs;
  // The number of frames the sink takes before it refuses; the default never refuses.
  std::size_t accept_frames = SIZE_MAX;
  std::int64_t now = 50'000;

  void push(std::size_t n, float value, std::int64_t at) {
    ASSERT_EQ(queue->try_push({std::vector<float>(n, value), at}),
              ac::AudioPacketPushResult::Accepted);
  }

  // Runs the worker on this thread over what was pushed.
  types::StartupReceiver run(std::vector<float> probs, speaker::capture_common::App app = {}) {
    auto [startup, rx] = types::MicCaptureStartup::channel();
    // Closing first still lets the worker take the packets already queued, and then gives it an
    // end. With the queue left open, the worker would wait for more on this same thread and run()
    // would not return.
    queue->close();
    vad::VadInputs in{app,
                      queue,
                      startup,
                      recovery,
                      echo_cancelled,
                      path,
                      std::make_unique<ScriptedDetector>(std::move(probs), &detector_inputs),
                      [this](vad::MicFrameOut f) {
                        // Returning false is how the sink refuses a frame, and the worker stops on
                        // it.
                        if (frames.size() >= accept_frames) return false;
                        frames.push_back(std::move(f));
                        return true;
                      },
                      [] { return std::unique_ptr<speaker::vora::VoraSession>(); },
                      [this] { return now; }};
    vad::run_vad_worker(std::move(in));
    return std::move(rx);
  }

  std::vector<bool> flags() const {
    std::vector<bool> out;
    for (const auto& f : frames) out.push_back(f.speech);
    return out;
  }
};

TEST(mic_vad_worker, a_700_sample_packet_gives_one_chunk_and_carries_188) {
  VadFixture f;
  f.push(700, 0.1f, 1000);
  f.push(324, 0.1f, 5000);  // completes the second chunk; its own time is not used
  f.push(100, 0.1f, 9000);  // a partial chunk is dropped at the end
  types::StartupReceiver first_audio = f.run({});
  ASSERT_EQ(f.frames.size(), 2u);
  // The first 512 of the 700 samples form this chunk and 188 stay pending.
  EXPECT_EQ(f.frames[0].timestamp_ms, 1000u);
  // The pending 188 samples plus 324 make 512. The chunk's time continues from the first one: 512
  // samples at 16 per millisecond are 32 ms, so 1000 + 32 = 1032.
  EXPECT_EQ(f.frames[1].timestamp_ms, 1032u);
  // 512 samples of two bytes each.
  EXPECT_EQ(f.frames[0].payload.size(), 1024u);
  EXPECT_EQ(first_audio.wait(), std::optional<Status>(Status{}));
  EXPECT_EQ(f.recovery->frames.load(), 3u);
  // Counts what was taken from the queue, including the partial chunk that was never sent: 700 +
  // 324 + 100.
  EXPECT_EQ(f.recovery->samples_total.load(), 1124u);
  EXPECT_TRUE(f.recovery->established.load());
  EXPECT_EQ(f.recovery->last_frame_ms.load(), 50'000);
  EXPECT_FALSE(f.queue->is_open());
}

TEST(mic_vad_worker, pending_that_ran_empty_takes_the_next_packets_time) {
  VadFixture f;
  f.push(512, 0.1f, 1000);
  // The first packet was exactly one chunk, so nothing is pending and the clock restarts from this
  // packet; continuing the old time would give 1032.
  f.push(512, 0.1f, 7000);
  f.run({});
  ASSERT_EQ(f.frames.size(), 2u);
  EXPECT_EQ(f.frames[1].timestamp_ms, 7000u);
}

TEST(mic_vad_worker, the_speaking_state_and_its_hangover) {
  struct Case {
    const char* name;
    std::vector<float> probs;
    std::vector<bool> flags;
  };
  const std::vector<float> nine_low(9, 0.1f);
  std::vector<float> speech_then_ten_low = {0.5f};
  for (int i = 0; i < 10; ++i) speech_then_ten_low.push_back(0.1f);
  // The 0.5 chunk and the nine low ones after it make ten speech flags; the tenth low chunk is the
  // first one flagged as silence.
  std::vector<bool> hangover_flags(10, true);
  hangover_flags.push_back(false);
  // The scripted values bracket the thresholds: 0.4 starts speech, 0.25 only keeps it going, and
  // 0.1 counts toward the hangover. In the failure case the first error leaves the state off, and
  // the last one falls within the hangover, so its flag stays true.
  const Case cases[] = {
      {"nine low chunks stay speech, the tenth ends it", speech_then_ten_low, hangover_flags},
      {"0.25 keeps speech but never starts it",
       {0.25f, 0.5f, 0.25f, 0.1f},
       {false, true, true, true}},
      {"a chunk at or above 0.2 resets the count",
       {0.5f, 0.1f, 0.1f, 0.2f, 0.1f},
       {true, true, true, true, true}},
      {"a detector failure counts as silence", {-1.0f, 0.4f, -1.0f}, {false, true, true}},
  };
  for (const Case& c : cases) {
    VadFixture f;
    // One packet is cut into as many chunks as there are probabilities. The level must not be
    // digital silence, or the detector would not be asked and the script would fall out of step.
    f.push(512 * c.probs.size(), 0.3f, 100);
    f.run(c.probs);
    EXPECT_EQ(f.flags(), c.flags) << c.name;
  }
}

TEST(mic_vad_worker, the_voice_processing_gate_keeps_quiet_chunks_out_of_speech) {
  VadFixture f;
  // Path and echo flag are read by the worker from shared atomics, so they have to be set before
  // run().
  f.path->store(vad::path_vpio);
  f.echo_cancelled->store(true);
  f.push(512, 0.005f, 100);  // peak below 0.01: never speech, not amplified
  f.push(512, 0.3f, 132);
  // The 0.9 turns the speaking state on although the first chunk's own flag is held back by the
  // gate. The second chunk's 0.25 could not start speech, so its true flag proves that the state
  // was already on.
  f.run({0.9f, 0.25f});
  EXPECT_EQ(f.flags(), (std::vector<bool>{false, true})) << "the state still turned on";
  EXPECT_EQ(f.detector_inputs[0], std::vector<float>(512, 0.005f));
  EXPECT_EQ(f.frames[0].capture_path, "macos_vpio");
  EXPECT_TRUE(f.frames[0].vpio);
  EXPECT_TRUE(f.frames[0].echo_cancelled);
  EXPECT_FALSE(f.frames[0].degraded);
}

TEST(mic_vad_worker, quiet_chunks_are_amplified_for_the_detector_only) {
  VadFixture f;
  // A gain that lifts 0.005 to a peak of 0.5 would be 100; the cap of 60 gives 0.3 instead. The
  // second chunk needs 0.5 / 0.25 = 2 and reaches 0.5.
  f.push(512, 0.005f, 100);  // gain capped at 60
  f.push(512, 0.25f, 132);   // gain 2
  f.run({});
  EXPECT_FLOAT_EQ(f.detector_inputs[0][0], 0.3f);
  EXPECT_FLOAT_EQ(f.detector_inputs[1][0], 0.5f);
  const std::vector<std::int16_t> sent = speaker::audio_ipc::bytes_to_pcm(f.frames[0].payload);
  EXPECT_EQ(sent[0], vad::to_pcm16(0.005f)) << "the frame carries the unamplified chunk";
  EXPECT_EQ(f.frames[0].capture_path, "raw_cpal");
  EXPECT_TRUE(f.frames[0].degraded);
}

TEST(mic_vad_worker, digital_silence_is_sent_without_asking_the_detector) {
  VadFixture f;
  f.push(512, 0.0f, 100);             // a muted microphone
  f.push(512, 1.0f / 65536.0f, 132);  // below one 16-bit step: still silence
  f.push(512, 1.0f / 32768.0f, 164);  // one step: a signal, however faint
  f.push(512, 0.0f, 196);
  // A single probability is enough because just the third chunk reaches the detector; had a silent
  // chunk used it up, the flags below would shift.
  f.run({0.9f});
  ASSERT_EQ(f.frames.size(), 4u);
  ASSERT_EQ(f.detector_inputs.size(), 1u);
  // The one chunk judged was the faint one; the state it turned on carries on
  // through the silent chunk after it, as after any quiet chunk.
  EXPECT_EQ(f.flags(), (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(speaker::audio_ipc::bytes_to_pcm(f.frames[0].payload),
            std::vector<std::int16_t>(512, 0));
}

TEST(mic_vad_worker, pcm_conversion_clamps_and_cuts_toward_zero) {
  EXPECT_EQ(vad::to_pcm16(1.5f), 32767);
  EXPECT_EQ(vad::to_pcm16(-1.5f), -32767);
  // The scale is 32767, so 0.5 gives 16383.5 and loses its fraction; rounding would give 16384.
  // Clamping to -1 before scaling is why the lowest result is -32767 and not -32768.
  EXPECT_EQ(vad::to_pcm16(0.5f), 16383);
  EXPECT_EQ(vad::to_pcm16(-0.5f), -16383);
}

TEST(mic_vad_worker, a_refused_frame_ends_the_worker_and_closes_the_queue) {
  VadFixture f;
  f.accept_frames = 1;
  // One packet holding three chunks: the first is accepted, the second is refused, and the worker
  // leaves without sending the third or taking the next packet.
  f.push(512 * 3, 0.1f, 100);
  f.push(512, 0.1f, 500);
  f.run({});
  EXPECT_EQ(f.frames.size(), 1u);
  EXPECT_EQ(f.recovery->frames.load(), 1u) << "the next packet is never taken";
  EXPECT_EQ(f.queue->try_push({{0.1f}, 1}), ac::AudioPacketPushResult::Closed);
}

TEST(mic_vad_worker, a_reopened_device_counts_as_recovered_after_8000_samples) {
  speaker_test::AudioLogTail log;
  VadFixture f;
  std::shared_ptr<pd::fake::FakeDesktop> desktop = pd::fake::create({});
  std::vector<std::string> heard;
  desktop->listen_all([&](const pd::Event& e) { heard.push_back(e.name + " " + e.payload_json); });
  f.recovery->app = speaker::capture_common::App{desktop, nullptr};
  {
    // The tracker is guarded by its mutex. A failure has to be on record before attempt_started(),
    // so that there is an episode to recover from.
    std::lock_guard lock(f.recovery->tracker_mutex);
    (void)f.recovery->tracker.on_failure(f.clock.monotonic_now(), "device_not_available");
  }
  f.recovery->attempt_started();
  ASSERT_TRUE(f.recovery->awaiting_verification.load());
  // The counts meet the limit exactly: 4000 + 3999 = 7999 is one short, and the single sample
  // after it completes 8000. The last packet checks that recovery is not announced twice.
  f.push(4000, 0.1f, 100);
  f.push(3999, 0.1f, 400);
  f.push(1, 0.1f, 700);
  f.push(4000, 0.1f, 800);
  f.run({});
  EXPECT_FALSE(f.recovery->awaiting_verification.load());
  {
    std::lock_guard lock(f.recovery->tracker_mutex);
    EXPECT_TRUE(f.recovery->tracker.is_recovered());
  }
  std::size_t recovered_lines = 0;
  for (const std::string& m : log.messages()) {
    if (m.starts_with("[mic-recovery] recovered episode=1 attempts=1")) {
      ++recovered_lines;
      // The value 8000 shows that the line was written at the third packet and not after the
      // fourth, when the total is 12000.
      EXPECT_NE(m.find("samples_since_open=8000"), std::string::npos) << m;
    }
  }
  EXPECT_EQ(recovered_lines, 1u);
  desktop->run_pending();
  EXPECT_EQ(heard,
            std::vector<std::string>{R"(audio-device-change-recovered {"source":"microphone"})"});
}

TEST(mic_vad_worker, the_health_line_reports_levels_at_most_every_ten_seconds) {
  speaker_test::AudioLogTail log;
  VadFixture f;
  // The time stays at 20 seconds for both packets, so the second falls inside the ten-second
  // interval and adds no line.
  f.now = 20'000;
  f.push(512, 0.5f, 100);
  f.push(512, 0.5f, 132);
  f.run({0.9f});
  std::vector<std::string> health;
  for (const std::string& m : log.messages()) {
    if (m.starts_with("[mic-pipeline] health")) health.push_back(m);
  }
  ASSERT_EQ(health.size(), 1u);
  // The line is written on taking the first packet, before its chunk is judged. That is why one
  // packet is still queued, the speech counts are zero and the levels sit at -120 although the
  // samples are 0.5. The 512 samples last 0.032 s, printed as 0.0.
  EXPECT_EQ(health[0],
            "[mic-pipeline] health stage=vad_worker packets=1 samples=512 audio_s=0.0 "
            "gap_since_previous_packet_ms=0 vad_queue_depth=1 attempt_age_ms=0 "
            "samples_since_open=512 input_peak_dbfs=-120.0 input_rms_dbfs=-120.0 "
            "speech_frames=0 vad_frames=0 max_speech_prob=0.00");
}

TEST(mic_vad_worker, dropping_the_handle_ends_a_waiting_worker) {
  VadFixture f;
  auto [startup, rx] = types::MicCaptureStartup::channel();
  // The queue is left open and empty, so the worker has nothing to do but wait. The sender is
  // moved in, so that the worker's release of it is what ends rx.wait() with no value.
  vad::VadInputs in{{},
                    f.queue,
                    std::move(startup),
                    f.recovery,
                    f.echo_cancelled,
                    f.path,
                    std::make_unique<ScriptedDetector>(std::vector<float>{}, nullptr),
                    [](vad::MicFrameOut) { return true; },
                    [] { return std::unique_ptr<speaker::vora::VoraSession>(); },
                    {}};
  {
    // The handle lives only in this block; leaving it must wake the worker and close the queue,
    // which the checks below rely on.
    Result<vad::VadWorker> worker = vad::start_vad_worker(std::move(in));
    ASSERT_TRUE(worker.has_value());
  }
  EXPECT_FALSE(f.queue->is_open());
  EXPECT_EQ(rx.wait(), std::nullopt) << "no packet came; the worker let go of its sender";
}

}  // namespace
