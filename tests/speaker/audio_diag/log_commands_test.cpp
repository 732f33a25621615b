/*
 * Drives the audio diagnostic log functions and compares the exact lines they emit. Each log test
 * opens an AudioLogTail before its first call and reads the collected messages back at the end, so
 * a rejected event shows up as an absent line. Along the way the calls pass words outside the
 * accepted sets, missing optionals and oversized numbers, which come out as dropped lines,
 * placeholders and capped values. The rate limiter and the two word filters need no log and are
 * called directly.
 */
#include "speaker/audio_diag/log_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "speaker/support/audio_log_tail.h"

namespace {

namespace ad = speaker::audio_diag;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(audio_log_commands, pause_events) {
  speaker_test::AudioLogTail log;
  // State words must match exactly: neither the shortened "pause" nor the capitalised "Paused"
  // leaves a line, while an unusable source word still logs the event with active_source=none.
  ad::log_capture_pause_event("pause", true, "mic", 1, 1, 1, 1, 1);
  ad::log_capture_pause_event("Paused", true, "mic", 1, 1, 1, 1, 1);
  EXPECT_EQ(log.messages(), Lines{});
  // Three counters lie past their caps: 20000 queued jobs become 10000, 300000000 dropped chunks
  // become 100000000, and 90000000 ms (25 hours) becomes 86400000 ms, which is one day. The values
  // 2 and 4 pass unchanged.
  ad::log_capture_pause_event("paused", true, "Speaker", 20000, 2, 300000000, 4, 90000000);
  ad::log_capture_pause_event("resumed", false, std::nullopt, 1, 2, 3, 4, 5);
  EXPECT_EQ(log.messages(),
            (Lines{"[capture-pause] state=paused capturing=true active_source=none "
                   "queued_jobs=10000 buffered_frames=2 dropped_mic_chunks=100000000 "
                   "dropped_speaker_chunks=4 paused_ms=86400000",
                   "[capture-pause] state=resumed capturing=false active_source=none "
                   "queued_jobs=1 buffered_frames=2 dropped_mic_chunks=3 "
                   "dropped_speaker_chunks=4 paused_ms=5"}));
}

TEST(audio_log_commands, thread_health_events) {
  speaker_test::AudioLogTail log;
  // An unrecognised failure code turns into "unknown" instead of suppressing the event, and a
  // failure line carries no numbers. The event word is stricter: "panic" below leaves no line.
  ad::log_audio_thread_health_event("failure", "Packet_magic", 1, 2, 3, 4, 5, 6, 7, 8, 9);
  // One heartbeat produces two lines. The worker line takes the batch id, queue wait, processing
  // time and the last two arguments, frames and samples; the main-thread line repeats the batch id
  // and takes the four delays between them, 4 to 7.
  ad::log_audio_thread_health_event("heartbeat", "sequence_gap", 20000000, 700000, 3, 4, 5, 6, 7,
                                    20000, 9);
  ad::log_audio_thread_health_event("panic", "none", 1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(log.messages(),
            (Lines{"[audio-worker-health] event=failure failure_code=unknown",
                   "[audio-worker-health] event=heartbeat failure_code=sequence_gap "
                   "batch_id=10000000 queue_wait_ms=600000 processing_ms=3 frames=10000 "
                   "samples=9",
                   "[audio-main-thread-health] event=heartbeat failure_code=sequence_gap "
                   "batch_id=10000000 worker_callback_delay_ms=4 stt_handoff_ms=5 metadata_ms=6 "
                   "total_pipeline_ms=7"}));
}

TEST(audio_log_commands, pressure_is_limited_to_one_a_second) {
  ad::PressureLimiter limiter;
  const std::chrono::steady_clock::time_point t0{1h};
  EXPECT_TRUE(limiter.allow(t0));
  EXPECT_FALSE(limiter.allow(t0 + 300ms));
  EXPECT_FALSE(limiter.allow(t0 + 999ms));
  // The refused calls at 300 ms and 999 ms must not restart the second, or this one would be
  // refused too. The next refusal, 1 ms later, shows that an allowed call does restart it.
  EXPECT_TRUE(limiter.allow(t0 + 1s));
  EXPECT_FALSE(limiter.allow(t0 + 1s + 1ms));
}

TEST(audio_log_commands, pipeline_startup_and_frontend_events) {
  speaker_test::AudioLogTail log;
  ad::log_audio_pipeline_health_event("stt_lane", "lane_open", "mic", 2000000, 1, 700000, 2, 3, 4,
                                      5, 6, 7, 8);
  ad::log_audio_pipeline_health_event("stt_lane", "job_complete", "mic", 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                      1);  // the detailed log only
  // An unknown component drops the whole event, as do the stage with a space instead of an
  // underscore and the unknown frontend event below.
  ad::log_audio_pipeline_health_event("gpu", "lane_open", "mic", 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
  ad::log_transcription_startup_event("capture_ready", 400000, "speaker", std::nullopt);
  ad::log_transcription_startup_event("capture ready", 1, "speaker", 1);
  // Caps work on the negative side as well, so code -5000000 becomes -1000000. A missing number is
  // written as 0, which makes it look the same as a real zero in the log.
  ad::log_audio_frontend_event("device_change_failed", "mic", "Mic not found (-50)!", -5000000,
                               std::nullopt, 90000000, 3);
  ad::log_audio_frontend_event("stt_socket_open", std::nullopt, "!!!", std::nullopt, 5,
                               std::nullopt, std::nullopt);
  ad::log_audio_frontend_event("unknown_event", std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(log.messages(),
            (Lines{"[audio-health] component=stt_lane event=lane_open source=mic count=1000000 "
                   "frames=1 duration_ms=600000 age_ms=2 speech_frames=3 enqueued_jobs=4 "
                   "dispatched_jobs=5 completed_jobs=6 text_jobs=7 empty_jobs=8",
                   "[transcription-startup] stage=capture_ready elapsed_ms=300000 source=speaker "
                   "audio_age_ms=0",
                   "[frontend-audio] event=device_change_failed source=mic reason=micnotfound50 "
                   "code=-1000000 count=0 elapsed_ms=86400000 attempt=3",
                   "[frontend-audio] event=stt_socket_open source=none reason=none code=0 "
                   "count=5 elapsed_ms=0 attempt=0"}));
}

TEST(audio_log_commands, reason_sanitiser) {
  EXPECT_EQ(ad::sanitize_reason(std::nullopt), "none");
  EXPECT_EQ(ad::sanitize_reason(""), "none");
  // Bytes outside ASCII are dropped, not replaced, and the rest is lowercased with the underscore
  // kept. A reason that loses every character this way, such as "!!!" above, falls back to "none".
  EXPECT_EQ(ad::sanitize_reason("\xC3\xA9t\xC3\xA9_OK"), "t_ok");
  EXPECT_EQ(ad::sanitize_reason(std::string(50, 'A')), std::string(40, 'a'));
  EXPECT_EQ(ad::source_word("mic"), "mic");
  EXPECT_EQ(ad::source_word("MIC"), "none");
}

}  // namespace
