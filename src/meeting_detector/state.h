// The meeting detector's shared state (registered at start-up, lives for the
// whole process): per-app banner cooldowns, the pending banner (the app whose
// banner is showing) and the one-shot start-capture request that the show-main-
// window command and the MCP meeting start queue for the assist bar's page.
//
// A start-capture request moves between two slots: queued (waiting for the main
// window) and claimed (taken by the main window, which may hand it back). It
// keeps the time it was first queued through every move, so a request expires 30
// seconds after it was queued, however often it was taken and returned.
//
// Threads: every operation may be called from any thread. Each of the four parts
// has its own mutex, held only while that part is read or written; no operation
// holds two, so a request moving between the slots is briefly in neither.
// Times are read from the injected clock's monotonic time.
#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "meeting_detector/app.h"

namespace meeting_detector::state {

inline constexpr std::chrono::seconds banner_cooldown{300};
inline constexpr std::chrono::seconds start_capture_lifetime{30};

enum class TakeOutcome : std::uint8_t { taken, nothing_queued, expired, bar_not_visible };

// "expired" or "bar_not_visible" for the two refusals; "" otherwise.
std::string_view refusal_reason(TakeOutcome outcome);

class MeetingDetectorState {
 public:
  explicit MeetingDetectorState(const core::clock::Clock& clock = core::clock::system_clock());
  MeetingDetectorState(const MeetingDetectorState&) = delete;
  MeetingDetectorState& operator=(const MeetingDetectorState&) = delete;

  // The app's banner stays suppressed for banner_cooldown from now (a later call
  // starts the period again).
  void set_cooldown(MeetingApp app);
  // The cooldown entry keyed by a display name, for callers that only have the
  // name (the banner's dismiss command).
  void set_cooldown(std::string_view app_display_name);
  // Whether the app's cooldown ends strictly after now.
  bool is_in_cooldown(MeetingApp app) const;

  void set_pending_banner(MeetingApp app);
  void clear_pending_banner();
  // The display name of the app whose banner is showing.
  std::optional<std::string> pending_banner() const;

  // Queues a request stamped now, replacing any queued one (a claim stays).
  void queue_start_capture_request();
  // Empties the queue in every outcome: nothing queued; expired when queued more
  // than start_capture_lifetime ago (exactly that long is still fresh; tested
  // before visibility); bar_not_visible; else the request becomes the claim.
  TakeOutcome take_start_capture_request(bool main_window_visible);
  // Moves the claim back to the queue with its first queueing time, replacing a
  // request queued since; false when nothing was claimed.
  bool return_start_capture_request();
  // Forgets the queued request, then the claimed one.
  void clear_start_capture_request();

 private:
  using Instant = core::clock::MonoTime;

  const core::clock::Clock& clock_;
  mutable std::mutex cooldowns_mutex_;
  std::map<std::string, Instant, std::less<>> cooldowns_;  // guarded by cooldowns_mutex_
  mutable std::mutex pending_mutex_;
  std::optional<Instant> pending_start_capture_;  // guarded by pending_mutex_
  mutable std::mutex claimed_mutex_;
  std::optional<Instant> claimed_start_capture_;  // guarded by claimed_mutex_
  mutable std::mutex banner_mutex_;
  std::optional<std::string> pending_banner_;  // guarded by banner_mutex_
};

}  // namespace meeting_detector::state
