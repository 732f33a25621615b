/*
 * Turns event reports into single log lines of key=value fields. Each log function first checks
 * its names against the fixed tables and returns silently on a mismatch, then passes sources,
 * reasons and numbers through the small helpers before formatting. Most lines go to the audio log;
 * a few frequent pipeline events go to the detailed log instead. The pressure limiter and its
 * mutex are the one piece of mutable state, shared by all callers of the thread health function.
 */
#include "speaker/audio_diag/log_commands.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "logging/audio_log.h"
#include "logging/logging.h"

namespace speaker::audio_diag {
namespace {

// Exact, case-sensitive match by linear scan; the length is deduced so one helper serves tables of
// different sizes. Each table's declared length must equal its number of entries: a larger one
// would pad it with empty views, and an empty name would then be accepted.
template <std::size_t N>
bool accepted(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Larger values are written as the ceiling itself, so a logged ceiling means "this much or more":
// 25,000 queued jobs appear as 10000.
std::uint64_t clamp(std::uint64_t value, std::uint64_t ceiling) { return std::min(value, ceiling); }

constexpr std::array<std::string_view, 3> pause_states = {"paused", "resumed",
                                                          "speech_while_paused"};
// "failure" and "pressure" are also compared as literals in log_audio_thread_health_event, so
// renaming one here means changing it there too.
constexpr std::array<std::string_view, 3> thread_events = {"failure", "pressure", "heartbeat"};
// Unlike the other tables, a miss here doesn't suppress the line; the code is replaced by
// "unknown".
constexpr std::array<std::string_view, 11> failure_codes = {
    "none",           "unknown",        "sequence_gap",   "packet_magic",
    "packet_header",  "packet_length",  "packet_version", "packet_boundary",
    "response_order", "worker_runtime", "worker_message"};
// Components and events are checked independently, so any component may be paired with any event.
constexpr std::array<std::string_view, 5> pipeline_components = {"aec3", "mic_vad", "stt_lane",
                                                                 "stt_queue", "audio_ipc"};
// An event must be listed here to be written at all; listing it in frequent_pipeline_events as
// well only changes which log receives it.
constexpr std::array<std::string_view, 18> pipeline_events = {
    "backlog_warning",   "transport_pressure",   "first_job_enqueued", "first_job_dispatched",
    "first_decoded",     "first_packet",         "job_complete",       "job_timeout",
    "job_progress_text", "job_progress_empty",   "progress_snapshot",  "delay_watchdog",
    "lane_open",         "lane_close",           "lane_final",         "lane_snapshot",
    "lane_dedup_drop",   "lane_unsolicited_turn"};
// Frequent events: the detailed log only.
constexpr std::array<std::string_view, 4> frequent_pipeline_events = {
    "lane_final", "job_complete", "job_progress_text", "job_progress_empty"};
constexpr std::array<std::string_view, 17> startup_stages = {
    "capture_requested",      "preflight_blocked",       "preflight_complete",
    "setup_blocked",          "setup_complete",          "mic_access_blocked",
    "capture_ready",          "capture_start_failed",    "capture_start_cancelled",
    "stt_socket_ready",       "stt_client_registered",   "pcm_transport_ready",
    "microphone_stream_open", "microphone_pcm_ready",    "mic_degraded",
    "system_audio_ready",     "first_stt_job_dispatched"};
constexpr std::array<std::string_view, 24> frontend_events = {"stt_socket_open",
                                                              "stt_socket_close",
                                                              "stt_connect_timeout",
                                                              "stt_reconnect_attempt",
                                                              "stt_reconnect_scheduled",
                                                              "stt_reconnect_succeeded",
                                                              "stt_reconnect_exhausted",
                                                              "source_kept_running",
                                                              "source_resume_requested",
                                                              "source_resume_succeeded",
                                                              "source_resume_failed",
                                                              "source_paused_after_failure",
                                                              "device_change_started",
                                                              "device_change_recovered",
                                                              "device_change_failed",
                                                              "device_change_caption_timeout",
                                                              "selected_output_notice_shown",
                                                              "output_followed_notice_shown",
                                                              "ipc_fallback_detected",
                                                              "ipc_fallback_reload",
                                                              "ipc_fallback_recovered",
                                                              "ipc_fallback_reload_exhausted",
                                                              "diagnostics_exported",
                                                              "diagnostics_export_failed"};

std::mutex pressure_mutex;
// Starts with no recorded time, so the first pressure event of the process passes.
PressureLimiter pressure_limiter;  // guarded by pressure_mutex

}  // namespace

// Returns views of string literals, which stay valid after the argument is gone. Callers rely on
// this when a plain std::string is converted to a temporary optional for the call.
std::string_view source_word(const std::optional<std::string>& source) {
  // An empty optional compares unequal to any text, so a missing source falls through to "none"
  // without a separate test.
  if (source == "mic") return "mic";
  if (source == "speaker") return "speaker";
  return "none";
}

// The limit counts characters kept, not characters read, so dropped ones use up none of the 40.
// "Mic Lost: 0x1F" becomes "miclost0x1f". Bytes of non-ASCII UTF-8 characters lie outside the
// accepted ranges and vanish, and no space, quote or line break can get through to split the log
// line.
std::string sanitize_reason(const std::optional<std::string>& reason) {
  std::string out;
  if (reason) {
    for (char c : *reason) {
      if (out.size() == 40) break;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out.push_back(c);
    }
  }
  return out.empty() ? "none" : out;
}

bool PressureLimiter::allow(std::chrono::steady_clock::time_point now) {
  // A refused call leaves last_ alone, so the second is measured from the last event that passed.
  // Calls at 0.0, 0.4, 0.9 and 1.0 s give yes, no, no, yes; updating on refusal would let a steady
  // stream block itself for good. The class does no locking, so shared use needs an outer mutex.
  if (last_ && now - *last_ < std::chrono::seconds(1)) return false;
  last_ = now;
  return true;
}

void log_capture_pause_event(std::string state, bool capturing,
                             std::optional<std::string> active_source, std::uint64_t queued_jobs,
                             std::uint64_t buffered_frames, std::uint64_t dropped_mic_chunks,
                             std::uint64_t dropped_speaker_chunks, std::uint64_t paused_ms) {
  // After this check, state can only be one of three known words, which is why it is formatted
  // below without sanitising.
  if (!accepted(pause_states, state)) return;
  logging::write_audio(
      "[capture-pause] state={} capturing={} active_source={} queued_jobs={} buffered_frames={} "
      "dropped_mic_chunks={} dropped_speaker_chunks={} paused_ms={}",
      state, capturing, source_word(active_source), clamp(queued_jobs, 10'000),
      clamp(buffered_frames, 1'000'000), clamp(dropped_mic_chunks, 100'000'000),
      clamp(dropped_speaker_chunks, 100'000'000), clamp(paused_ms, 86'400'000));
}

void log_audio_thread_health_event(std::string event, std::string failure_code,
                                   std::uint64_t batch_id, std::uint64_t queue_wait_ms,
                                   std::uint64_t worker_processing_ms,
                                   std::uint64_t worker_callback_delay_ms,
                                   std::uint64_t stt_handoff_ms, std::uint64_t metadata_ms,
                                   std::uint64_t total_pipeline_ms, std::uint64_t frames,
                                   std::uint64_t samples) {
  if (!accepted(thread_events, event)) return;
  // Both branches are made string_view explicitly. With a std::string and a literal, the
  // conditional would build a temporary string and leave code pointing into it after it was
  // destroyed. As written, the view refers to the parameter or to a literal, and both outlive the
  // log calls.
  const std::string_view code = accepted(failure_codes, failure_code)
                                    ? std::string_view(failure_code)
                                    : std::string_view("unknown");
  // This comes after the name check, so a rejected event can't use up the allowance. The lock
  // covers just the limiter and is released before any line is written.
  if (event == "pressure") {
    std::lock_guard lock(pressure_mutex);
    if (!pressure_limiter.allow(std::chrono::steady_clock::now())) return;
  }
  // Failures are not rate limited and carry the code alone; the batch and timing arguments are
  // ignored for them.
  if (event == "failure") {
    logging::write_audio("[audio-worker-health] event=failure failure_code={}", code);
    return;
  }
  constexpr std::uint64_t time_ceiling = 600'000;
  // Pressure and heartbeat events write two lines, this one for the worker's figures and the next
  // for the main thread's. Both repeat event, code and batch_id so that they can be matched up
  // again.
  logging::write_audio(
      "[audio-worker-health] event={} failure_code={} batch_id={} queue_wait_ms={} "
      "processing_ms={} frames={} samples={}",
      event, code, clamp(batch_id, 10'000'000), clamp(queue_wait_ms, time_ceiling),
      clamp(worker_processing_ms, time_ceiling), clamp(frames, 10'000), clamp(samples, 10'000'000));
  logging::write_audio(
      "[audio-main-thread-health] event={} failure_code={} batch_id={} worker_callback_delay_ms={} "
      "stt_handoff_ms={} metadata_ms={} total_pipeline_ms={}",
      event, code, clamp(batch_id, 10'000'000), clamp(worker_callback_delay_ms, time_ceiling),
      clamp(stt_handoff_ms, time_ceiling), clamp(metadata_ms, time_ceiling),
      clamp(total_pipeline_ms, time_ceiling));
}

void log_audio_pipeline_health_event(std::string component, std::string event, std::string source,
                                     std::uint64_t count, std::uint64_t frames,
                                     std::uint64_t duration_ms, std::uint64_t age_ms,
                                     std::uint64_t speech_frames, std::uint64_t enqueued_jobs,
                                     std::uint64_t dispatched_jobs, std::uint64_t completed_jobs,
                                     std::uint64_t text_jobs, std::uint64_t empty_jobs) {
  // Both names must be known; the source never suppresses a line and becomes "none" when
  // unrecognised.
  if (!accepted(pipeline_components, component) || !accepted(pipeline_events, event)) return;
  constexpr std::uint64_t ceiling = 1'000'000;
  const bool frequent = accepted(frequent_pipeline_events, event);
  // Returning here spares the formatting work when a frequent event has nowhere to go: with
  // detailed logging off, "job_complete" writes nothing, while "job_timeout" still reaches the
  // audio log.
  if (frequent && !logging::enabled()) return;
  // Formatted once so that both logs get identical text; below, it is passed as an argument to
  // "{}" and not as a format string.
  const std::string line = fmt::format(
      "[audio-health] component={} event={} source={} count={} frames={} duration_ms={} age_ms={} "
      "speech_frames={} enqueued_jobs={} dispatched_jobs={} completed_jobs={} text_jobs={} "
      "empty_jobs={}",
      component, event, source_word(source), clamp(count, ceiling), clamp(frames, ceiling),
      clamp(duration_ms, 600'000), clamp(age_ms, 600'000), clamp(speech_frames, ceiling),
      clamp(enqueued_jobs, ceiling), clamp(dispatched_jobs, ceiling),
      clamp(completed_jobs, ceiling), clamp(text_jobs, ceiling), clamp(empty_jobs, ceiling));
  if (frequent) {
    logging::write("{}", line);
  } else {
    logging::write_audio("{}", line);
  }
}

void log_transcription_startup_event(std::string stage, std::uint64_t elapsed_ms,
                                     std::optional<std::string> source,
                                     std::optional<std::uint64_t> audio_age_ms) {
  if (!accepted(startup_stages, stage)) return;
  // A missing audio age is written as 0, so the log can't tell it from a measured age of zero.
  logging::write_audio("[transcription-startup] stage={} elapsed_ms={} source={} audio_age_ms={}",
                       stage, clamp(elapsed_ms, 300'000), source_word(source),
                       clamp(audio_age_ms.value_or(0), 300'000));
}

void log_audio_frontend_event(std::string event, std::optional<std::string> source,
                              std::optional<std::string> reason, std::optional<std::int64_t> code,
                              std::optional<std::uint64_t> count,
                              std::optional<std::uint64_t> elapsed_ms,
                              std::optional<std::uint64_t> attempt) {
  if (!accepted(frontend_events, event)) return;
  // Absent numbers become 0 and an absent reason "none", so each line has the same fields. The
  // code is signed and therefore bounded on both sides: -5,000,000 is written as -1000000.
  logging::write_audio(
      "[frontend-audio] event={} source={} reason={} code={} count={} elapsed_ms={} attempt={}",
      event, source_word(source), sanitize_reason(reason),
      std::clamp<std::int64_t>(code.value_or(0), -1'000'000, 1'000'000),
      clamp(count.value_or(0), 1'000'000), clamp(elapsed_ms.value_or(0), 86'400'000),
      clamp(attempt.value_or(0), 10'000));
}

}  // namespace speaker::audio_diag
