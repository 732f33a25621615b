/*
 * Keeps the per-attempt and per-episode timing that steers capture recovery. Each attempt first
 * resets its own record, an opened stream is then logged against the running episode, and the path
 * choice asks whether that episode is old enough for a fallback.
 */
#include "speaker/microphone/recovery/recovery.h"

#include "logging/audio_log.h"

namespace speaker::microphone::recovery {
namespace {

// Rounds down and turns a negative span into 0: 1.9 ms gives 1, -5 ms gives 0.
std::uint64_t whole_ms(std::chrono::nanoseconds d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

void MicRecovery::attempt_started() {
  {
    std::lock_guard lock(notes_mutex);
    notes.start_attempt();
  }
  bool in_episode = false;
  {
    std::lock_guard lock(tracker_mutex);
    in_episode = tracker.has_episode() && !tracker.is_recovered();
  }
  samples_since_open.store(0);
  {
    std::lock_guard lock(started_mutex_);
    attempt_started_at_ = clock_->monotonic_now();
  }
  awaiting_verification.store(in_episode);
}

std::uint64_t MicRecovery::attempt_age_ms() const {
  std::lock_guard lock(started_mutex_);
  if (!attempt_started_at_) return 0;
  return whole_ms(clock_->monotonic_now() - *attempt_started_at_);
}

void MicRecovery::note_path_cause(std::string_view path, access::MicFailureCause cause) {
  std::lock_guard lock(notes_mutex);
  notes.note_cause(path, cause);
}

access::MicFailureCause MicRecovery::note_path_error(std::string_view path,
                                                     std::string_view error) {
  std::lock_guard lock(notes_mutex);
  return notes.note_error(path, error);
}

void MicRecovery::stream_initialized() {
  if (!awaiting_verification.load()) return;
  const core::clock::MonoTime now = clock_->monotonic_now();
  // attempt_age_ms locks started_mutex_ while this lock is held, so no code may take the two in
  // the opposite order.
  std::lock_guard lock(tracker_mutex);
  if (!tracker.has_episode() || now < tracker.started_at()) return;
  logging::write_audio(
      "[mic-recovery] init_succeeded episode={} attempt={} elapsed_ms={} init_ms={} "
      "awaiting_frames=true",
      tracker.episode(), tracker.attempts(), whole_ms(now - tracker.started_at()),
      attempt_age_ms());
}

bool MicRecovery::allow_fallback_paths() const {
  if (!established.load()) return true;
  const core::clock::MonoTime now = clock_->monotonic_now();
  std::lock_guard lock(tracker_mutex);
  if (!tracker.has_episode() || tracker.is_recovered()) return true;
  // The time was read before the lock, so an episode opened in between can start later than `now`;
  // it counts as too young. Otherwise 19 s refuses a fallback and 20 s allows it.
  if (now < tracker.started_at()) return false;
  return now - tracker.started_at() >= fallback_after;
}

}  // namespace speaker::microphone::recovery
