#include "meeting_detector/state.h"

#include <utility>

namespace meeting_detector::state {

std::string_view refusal_reason(TakeOutcome outcome) {
  switch (outcome) {
    case TakeOutcome::expired:
      return "expired";
    case TakeOutcome::bar_not_visible:
      return "bar_not_visible";
    case TakeOutcome::taken:
    case TakeOutcome::nothing_queued:
      break;
  }
  return "";
}

MeetingDetectorState::MeetingDetectorState(const core::clock::Clock& clock) : clock_(clock) {}

void MeetingDetectorState::set_cooldown(MeetingApp app) { set_cooldown(display_name(app)); }

void MeetingDetectorState::set_cooldown(std::string_view app_display_name) {
  const Instant end = clock_.monotonic_now() + banner_cooldown;
  std::lock_guard lock(cooldowns_mutex_);
  cooldowns_.insert_or_assign(std::string(app_display_name), end);
}

bool MeetingDetectorState::is_in_cooldown(MeetingApp app) const {
  const Instant now = clock_.monotonic_now();
  std::lock_guard lock(cooldowns_mutex_);
  const auto entry = cooldowns_.find(display_name(app));
  return entry != cooldowns_.end() && entry->second > now;
}

void MeetingDetectorState::set_pending_banner(MeetingApp app) {
  std::lock_guard lock(banner_mutex_);
  pending_banner_ = std::string(display_name(app));
}

void MeetingDetectorState::clear_pending_banner() {
  std::lock_guard lock(banner_mutex_);
  pending_banner_.reset();
}

std::optional<std::string> MeetingDetectorState::pending_banner() const {
  std::lock_guard lock(banner_mutex_);
  return pending_banner_;
}

void MeetingDetectorState::queue_start_capture_request() {
  const Instant now = clock_.monotonic_now();
  std::lock_guard lock(pending_mutex_);
  pending_start_capture_ = now;
}

TakeOutcome MeetingDetectorState::take_start_capture_request(bool main_window_visible) {
  std::optional<Instant> queued;
  {
    std::lock_guard lock(pending_mutex_);
    queued = std::exchange(pending_start_capture_, std::nullopt);
  }
  if (!queued.has_value()) return TakeOutcome::nothing_queued;
  if (clock_.monotonic_now() - *queued > start_capture_lifetime) return TakeOutcome::expired;
  if (!main_window_visible) return TakeOutcome::bar_not_visible;
  std::lock_guard lock(claimed_mutex_);
  claimed_start_capture_ = queued;
  return TakeOutcome::taken;
}

bool MeetingDetectorState::return_start_capture_request() {
  std::optional<Instant> claimed;
  {
    std::lock_guard lock(claimed_mutex_);
    claimed = std::exchange(claimed_start_capture_, std::nullopt);
  }
  if (!claimed.has_value()) return false;
  std::lock_guard lock(pending_mutex_);
  pending_start_capture_ = claimed;
  return true;
}

void MeetingDetectorState::clear_start_capture_request() {
  {
    std::lock_guard lock(pending_mutex_);
    pending_start_capture_.reset();
  }
  std::lock_guard lock(claimed_mutex_);
  claimed_start_capture_.reset();
}

}  // namespace meeting_detector::state
