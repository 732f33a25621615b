// The interface's own audio events, written into the audio diagnostics log.
// Nothing the interface sends reaches the log unfiltered: each command accepts a
// fixed vocabulary of names (anything else writes nothing), maps unknown
// sources and failure codes to fixed words, sanitises free text and clamps every
// number to a ceiling. The commands always answer null.
//
// Answered synchronously; each writes at most two lines. The only state is the
// time of the last written "pressure" event (at most one per second), behind one
// process-wide mutex.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace speaker::audio_diag {

// "mic" and "speaker" stay; anything else (absent, another text, another case) is "none".
std::string_view source_word(const std::optional<std::string>& source);

// A reason as the log writes it: ASCII lower-cased, only a-z, 0-9 and "_" kept,
// at most 40 of them; "none" when nothing is left or there is no reason.
std::string sanitize_reason(const std::optional<std::string>& reason);

// At most one event per second passes.
class PressureLimiter {
 public:
  bool allow(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

void log_capture_pause_event(std::string state, bool capturing,
                             std::optional<std::string> active_source, std::uint64_t queued_jobs,
                             std::uint64_t buffered_frames, std::uint64_t dropped_mic_chunks,
                             std::uint64_t dropped_speaker_chunks, std::uint64_t paused_ms);

void log_audio_thread_health_event(std::string event, std::string failure_code,
                                   std::uint64_t batch_id, std::uint64_t queue_wait_ms,
                                   std::uint64_t worker_processing_ms,
                                   std::uint64_t worker_callback_delay_ms,
                                   std::uint64_t stt_handoff_ms, std::uint64_t metadata_ms,
                                   std::uint64_t total_pipeline_ms, std::uint64_t frames,
                                   std::uint64_t samples);

void log_audio_pipeline_health_event(std::string component, std::string event, std::string source,
                                     std::uint64_t count, std::uint64_t frames,
                                     std::uint64_t duration_ms, std::uint64_t age_ms,
                                     std::uint64_t speech_frames, std::uint64_t enqueued_jobs,
                                     std::uint64_t dispatched_jobs, std::uint64_t completed_jobs,
                                     std::uint64_t text_jobs, std::uint64_t empty_jobs);

void log_transcription_startup_event(std::string stage, std::uint64_t elapsed_ms,
                                     std::optional<std::string> source,
                                     std::optional<std::uint64_t> audio_age_ms);

void log_audio_frontend_event(std::string event, std::optional<std::string> source,
                              std::optional<std::string> reason, std::optional<std::int64_t> code,
                              std::optional<std::uint64_t> count,
                              std::optional<std::uint64_t> elapsed_ms,
                              std::optional<std::uint64_t> attempt);

}  // namespace speaker::audio_diag
