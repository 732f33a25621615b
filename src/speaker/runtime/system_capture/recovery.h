// Restarting system-audio capture after a device change or a dead stream. One
// SpeakerRecovery per capture supervisor keeps the episode state (grouping,
// back-off and the 30 s window are RecoveryTracker's), the samples read since
// the current stream opened, and whether a stream reopened during an open
// episode still has to prove itself: half a second of samples marks the episode
// recovered ("audio-device-change-recovered"). schedule_retry() is asked after
// every failure: it announces a new episode ("audio-device-change-started"),
// waits out the back-off and returns a ticket, or, once the episode's 30 s are
// used up, reports "audio-capture-integrity-error" (device_recovery_timeout)
// and returns nothing.
//
// Shared by the supervisor's task and the streams it opens; the counters are
// atomics and the tracker and times have their own mutexes.
#pragma once
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "speaker/capture_common/app.h"
#include "speaker/device_recovery/recovery_tracker.h"

namespace speaker::runtime::system_capture {

inline constexpr std::string_view recovery_timeout_message =
    "System audio could not reconnect within 30 seconds. Check the output device, then resume "
    "capture.";

class SpeakerRecovery {
 public:
  SpeakerRecovery(std::optional<capture_common::App> app, const core::clock::Clock& clock);

  // A new stream at `rate` was opened: counting starts again, and the stream is
  // awaited when an episode is open and not yet recovered.
  void stream_opened(std::uint32_t rate);
  // Time since the current stream opened (zero before the first).
  std::chrono::nanoseconds opened_for() const;
  // Samples read from the current stream: marks the episode recovered once
  // the awaited stream reaches half its rate.
  void count_samples(std::uint64_t n);
  // Marks the open episode recovered (once per episode) and announces it.
  void report_recovered(std::string_view verification);
  // While an awaited stream delivers nothing: an "awaiting_frames" line at most
  // every 10 s.
  void check_while_awaiting();

  std::uint64_t samples_since_open() const { return samples_since_open_.load(); }
  bool awaiting_frames() const { return awaiting_frames_.load(); }
  const core::clock::Clock& clock() const { return *clock_; }
  const std::optional<capture_common::App>& app() const { return app_; }

  // The tracker, for schedule_retry() and the supervisor's end.
  std::mutex tracker_mutex;
  device_recovery::RecoveryTracker tracker;  // guarded by tracker_mutex

  void stop_awaiting() { awaiting_frames_.store(false); }

 private:
  std::optional<capture_common::App> app_;
  const core::clock::Clock* clock_;
  std::atomic<std::uint64_t> samples_since_open_{0};
  std::atomic<std::uint64_t> frames_needed_{~std::uint64_t{0}};
  mutable std::mutex times_mutex_;
  std::optional<core::clock::MonoTime> opened_at_;          // guarded by times_mutex_
  std::optional<core::clock::MonoTime> last_awaiting_log_;  // guarded by times_mutex_
  std::atomic<bool> awaiting_frames_{false};
};

struct RetryTicket {
  std::uint64_t episode = 0;
  std::uint32_t attempt = 0;
  friend bool operator==(const RetryTicket&, const RetryTicket&) = default;
};

// Waits `delay`; false when the wait was cancelled (the supervisor is ending).
using RetrySleep = std::function<boost::asio::awaitable<bool>(std::chrono::nanoseconds delay)>;

// After a failure for `reason` ("device_changed", "stream_ended", "init_failed").
boost::asio::awaitable<std::optional<RetryTicket>> schedule_retry(
    std::shared_ptr<SpeakerRecovery> recovery, std::string reason, RetrySleep sleep);

// Whole milliseconds of a duration.
std::int64_t whole_ms(std::chrono::nanoseconds duration);

}  // namespace speaker::runtime::system_capture
