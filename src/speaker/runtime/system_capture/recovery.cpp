#include "speaker/runtime/system_capture/recovery.h"

#include <variant>

#include "logging/audio_log.h"
#include "speaker/capture_common/events.h"

namespace speaker::runtime::system_capture {

std::int64_t whole_ms(std::chrono::nanoseconds duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

SpeakerRecovery::SpeakerRecovery(std::optional<capture_common::App> app,
                                 const core::clock::Clock& clock)
    : app_(std::move(app)), clock_(&clock) {}

void SpeakerRecovery::stream_opened(std::uint32_t rate) {
  bool awaiting = false;
  {
    std::lock_guard lock(tracker_mutex);
    awaiting = tracker.has_episode() && !tracker.is_recovered();
  }
  samples_since_open_.store(0);
  frames_needed_.store(rate / 2);
  {
    std::lock_guard lock(times_mutex_);
    opened_at_ = clock_->monotonic_now();
  }
  awaiting_frames_.store(awaiting);
}

std::chrono::nanoseconds SpeakerRecovery::opened_for() const {
  std::lock_guard lock(times_mutex_);
  if (!opened_at_) return std::chrono::nanoseconds{0};
  return clock_->monotonic_now() - *opened_at_;
}

void SpeakerRecovery::count_samples(std::uint64_t n) {
  if (n == 0) return;
  const std::uint64_t total = samples_since_open_.fetch_add(n) + n;
  if (awaiting_frames_.load() && total >= frames_needed_.load()) {
    if (awaiting_frames_.exchange(false)) report_recovered("frames");
  }
}

void SpeakerRecovery::report_recovered(std::string_view verification) {
  const std::int64_t open_ms = whole_ms(opened_for());
  std::lock_guard lock(tracker_mutex);
  if (!tracker.has_episode() || tracker.is_recovered()) return;
  const auto now = clock_->monotonic_now();
  const auto recovered = tracker.mark_recovered(now);
  if (!recovered) return;
  logging::write_audio(
      "[speaker-recovery] recovered episode={} attempts={} elapsed_ms={} verification={} "
      "samples_since_open={} open_ms={} healthy_idle_probes={}",
      recovered->episode, recovered->attempts, whole_ms(recovered->elapsed), verification,
      samples_since_open_.load(), open_ms, 0);
  if (app_) capture_common::emit_audio_device_change_recovered(*app_, "speaker");
}

void SpeakerRecovery::check_while_awaiting() {
  if (!awaiting_frames_.load()) return;
  const auto now = clock_->monotonic_now();
  std::optional<core::clock::MonoTime> opened;
  {
    std::lock_guard lock(times_mutex_);
    if (last_awaiting_log_ && now - *last_awaiting_log_ < std::chrono::seconds(10)) return;
    last_awaiting_log_ = now;
    opened = opened_at_;
  }
  const std::int64_t open_ms = opened ? whole_ms(now - *opened) : 0;
  logging::write_audio(
      "[speaker-recovery] awaiting_frames open_ms={} samples_since_open={} healthy_idle_probes={} "
      "note=idle_output_delivers_no_loopback_packets",
      open_ms, samples_since_open_.load(), 0);
}

boost::asio::awaitable<std::optional<RetryTicket>> schedule_retry(
    std::shared_ptr<SpeakerRecovery> recovery, std::string reason, RetrySleep sleep) {
  recovery->stop_awaiting();
  device_recovery::RecoveryDecision decision;
  {
    std::lock_guard lock(recovery->tracker_mutex);
    decision = recovery->tracker.on_failure(recovery->clock().monotonic_now(), reason);
  }
  if (const auto* exhausted = std::get_if<device_recovery::Exhausted>(&decision)) {
    logging::write_audio(
        "[speaker-recovery] timeout episode={} attempts={} elapsed_ms={} first_reason={} "
        "final_reason={}",
        exhausted->episode, exhausted->attempts, whole_ms(exhausted->elapsed),
        exhausted->first_reason, exhausted->final_reason);
    if (recovery->app())
      capture_common::emit_capture_integrity_error(
          *recovery->app(), "speaker", "device_recovery_timeout", recovery_timeout_message);
    co_return std::nullopt;
  }
  const auto retry = std::get<device_recovery::Retry>(decision);
  if (retry.started) {
    logging::write_audio("[speaker-recovery] started episode={} reason={} window_ms={}",
                         retry.episode, reason, 30000);
    if (recovery->app())
      capture_common::emit_audio_device_change_started(*recovery->app(), "speaker");
  }
  logging::write_audio(
      "[speaker-recovery] retry_scheduled episode={} attempt={} reason={} elapsed_ms={} "
      "delay_ms={} refailed_after_recovery={}",
      retry.episode, retry.attempt, reason, whole_ms(retry.elapsed), whole_ms(retry.delay),
      retry.refailed_after_recovery);
  if (!co_await sleep(retry.delay)) co_return std::nullopt;
  co_return RetryTicket{retry.episode, retry.attempt};
}

}  // namespace speaker::runtime::system_capture
