// Speaker diarization's entry: one process-wide service that owns the bounded
// queue of tapped system-audio frames and the worker thread
// "speaker-diarization" that consumes it; the session guard that system-audio
// capture holds while it runs; the tap through which capture hands over every
// 16 kHz chunk; the current meeting and the next free voice number.
//
// Threads: tap() runs on capture threads and never blocks or fails (a full
// queue drops the frame and counts it). Sessions start and stop on the async
// runtime. current_meeting()/set_current_meeting() may run anywhere. The
// counters, the epoch and the voice number are atomics; the handle slot and
// the current meeting each have their own mutex, held only to copy a value.
//
// Sessions carry a generation: only the newest session's end disables the tap,
// raises the epoch and empties the handle slot, so an overlapping restart by
// the capture supervisor never silences the session that replaced it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "speaker_verification/context.h"

namespace speaker_diarization {

namespace detail {
template <class T>
class FrameQueue;
}  // namespace detail

// What diarization needs of the running application: the user database host,
// the event sender of the interface, the clock and the environment.
using AppHandle = speaker_verification::Context;

// The slot the worker reads the handle from; filled while a session is open.
struct HandleSlot {
  std::mutex mutex;
  std::optional<AppHandle> handle;  // guarded by mutex
};

// A copy of the slot's handle, or nothing when it is empty.
std::optional<AppHandle> copy_handle(HandleSlot& slot);

// One tapped chunk.
struct DiarizationFrame {
  std::vector<float> samples;  // 16 kHz mono
  bool speech = false;
  std::uint64_t timestamp_ms = 0;  // audio clock, first sample
};

using FrameQueue = detail::FrameQueue<DiarizationFrame>;

inline constexpr std::size_t tap_queue_frames = 128;

// What the worker thread gets from the service.
struct WorkerInputs {
  std::shared_ptr<FrameQueue> frames;
  std::shared_ptr<std::atomic<std::uint64_t>> epoch;
  std::shared_ptr<HandleSlot> handle_slot;
  // The service's next free voice number, which the worker keeps in step.
  std::shared_ptr<std::atomic<std::uint32_t>> next_voice_number;
};

struct ServiceOptions {
  // The body of the worker thread; empty: no thread (every frame is discarded).
  std::function<void(WorkerInputs)> worker;
  // The audio clock in milliseconds (session start and stop).
  std::function<std::int64_t()> audio_now_ms;
  // Starts the thread; answers the system error text when it cannot. Empty:
  // a named thread of the process registry, detached.
  std::function<std::optional<std::string>(std::function<void()> body)> start_thread;
};

class DiarizationService {
 public:
  // Makes the queue and starts the worker thread. A thread that cannot start is
  // logged ("[Diarization] worker_spawn_failed err={}"): the service still
  // exists and drops every frame uncounted.
  static std::unique_ptr<DiarizationService> spawn(ServiceOptions options);
  ~DiarizationService();
  DiarizationService(const DiarizationService&) = delete;
  DiarizationService& operator=(const DiarizationService&) = delete;

  void tap(std::span<const float> samples, bool speech, std::uint64_t timestamp_ms);

  std::optional<std::string> current_meeting();
  void set_current_meeting(std::optional<std::string> id);

  std::atomic<std::uint32_t>& next_voice_number() { return *next_voice_number_; }
  std::uint64_t epoch() const { return epoch_->load(); }
  bool enabled() const { return enabled_.load(); }
  std::uint64_t frames_accepted() const { return frames_accepted_.load(); }
  std::uint64_t frames_dropped() const { return frames_dropped_.load(); }
  const std::shared_ptr<HandleSlot>& handle_slot() const { return handle_slot_; }
  // Ends the senders' side so the worker leaves its loop (tests; the process's
  // service lives until exit).
  void disconnect();

 private:
  friend class DiarizationSession;
  explicit DiarizationService(ServiceOptions options);

  ServiceOptions options_;
  std::shared_ptr<FrameQueue> frames_;
  std::shared_ptr<std::atomic<std::uint64_t>> epoch_;
  std::shared_ptr<HandleSlot> handle_slot_;
  std::mutex meeting_mutex_;
  std::optional<std::string> current_meeting_;  // guarded by meeting_mutex_
  std::atomic<std::uint64_t> frames_accepted_{0};
  std::atomic<std::uint64_t> frames_dropped_{0};
  std::shared_ptr<std::atomic<std::uint32_t>> next_voice_number_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> has_receiver_{false};
  // The generation of the newest session; 0 before the first.
  std::atomic<std::uint64_t> session_generation_{0};
};

// The guard of one diarization session: opened by start(), closed when dropped.
class DiarizationSession {
 public:
  static DiarizationSession start(DiarizationService& service, const AppHandle& handle);
  ~DiarizationSession();
  DiarizationSession(DiarizationSession&& other) noexcept;
  DiarizationSession& operator=(DiarizationSession&&) = delete;
  DiarizationSession(const DiarizationSession&) = delete;
  DiarizationSession& operator=(const DiarizationSession&) = delete;

  std::int64_t start_ms() const { return start_ms_; }

 private:
  DiarizationSession(DiarizationService* service, std::uint64_t generation, std::int64_t start_ms)
      : service_(service), generation_(generation), start_ms_(start_ms) {}
  DiarizationService* service_;  // null once moved from
  std::uint64_t generation_;
  std::int64_t start_ms_;
};

// The process's service, created on first use; its worker runs with the parts
// installed by worker::install_parts().
DiarizationService& service();

// speaker_diarization::tap and current_meeting/set_current_meeting on the
// process's service.
void tap(std::span<const float> samples, bool speech, std::uint64_t timestamp_ms);
std::optional<std::string> current_meeting();
void set_current_meeting(std::optional<std::string> id);

// Connects system-audio capture to the process's service: its tap and its
// session start (the guard closes the session when the last holder drops it).
// `handle` is what sessions put in the slot.
void install_capture_link(AppHandle handle);

}  // namespace speaker_diarization
