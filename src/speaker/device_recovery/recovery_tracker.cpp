/*
 * Runs recovery as a small state machine in which first_reason_ marks an open episode and
 * recovered_at_ marks it recovered. on_failure first settles which episode a failure belongs to,
 * then grants a retry or closes the episode.
 */
#include "speaker/device_recovery/recovery_tracker.h"

#include <algorithm>

namespace speaker::device_recovery {

RecoveryDecision RecoveryTracker::on_failure(Instant now, std::string_view reason) {
  bool started = false;
  bool refailed = false;
  if (first_reason_ && !recovered_at_) {
    // Still recovering: the same episode.
  } else if (first_reason_ && now - *recovered_at_ < refail_grace) {
    // A relapse keeps started_at_ and attempts_, so neither the window nor the back-off starts
    // afresh.
    refailed = true;
  } else {
    ++episodes_;
    first_reason_ = std::string(reason);
    started_at_ = now;
    episode_ = episodes_;
    attempts_ = 0;
    started = true;
  }
  recovered_at_.reset();
  const Duration elapsed = std::max(Duration::zero(), Duration(now - started_at_));
  if (elapsed < episode_window) {
    ++attempts_;
    const unsigned power = std::min(attempts_ - 1, 8u);
    // Attempts 1 to 4 wait 250 ms, 500 ms, 1 s and 2 s; at 29.5 s elapsed the wait shrinks to 500
    // ms, so it never runs past the window.
    const Duration delay = std::min({Duration(first_delay * (std::int64_t{1} << power)),
                                     longest_delay, episode_window - elapsed});
    return Retry{episode_, attempts_, delay, elapsed, started, refailed};
  }
  Exhausted exhausted{*first_reason_, std::string(reason), elapsed, episode_, attempts_};
  first_reason_.reset();
  return exhausted;
}

std::optional<Recovered> RecoveryTracker::mark_recovered(Instant now) {
  if (!first_reason_ || recovered_at_) return std::nullopt;
  recovered_at_ = now;
  return Recovered{episode_, attempts_, std::max(Duration::zero(), Duration(now - started_at_))};
}

}  // namespace speaker::device_recovery
