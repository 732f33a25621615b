/*
 * Moves captured audio chunks from capture threads to a detached worker through a bounded queue,
 * and opens and closes the sessions during which chunks are let in. Spawning builds the state that
 * the worker shares by shared_ptr, then starts the thread or closes the queue. Starting a session
 * fills the handle slot, raises the epoch and only then enables the tap; ending the newest session
 * disables the tap, raises the epoch again and empties the slot. The free functions at the end do
 * the same on one process-wide instance.
 */
#include "speaker_diarization/service.h"

#include <fmt/format.h>

#include <limits>
#include <system_error>
#include <utility>

#include "core/thread_name.h"
#include "logging/logging.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/capture_common/streaming/diarization_link.h"
#include "speaker_diarization/detail/frame_queue.h"
#include "speaker_diarization/worker.h"

namespace speaker_diarization {
namespace {

// The worker's window length and hop, reported by the session start line.
constexpr int window_ms = 1000;
constexpr int hop_ms = 400;

// Computes a − b, clamped to the 64-bit range instead of overflowing. Overflow with a negative b
// can only go upwards, so max − (−1) gives max; with a positive b it goes downwards, so −2 − max
// gives min.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// Returns nothing on success, otherwise the error text. Only std::system_error becomes text; other
// exceptions pass through to the caller.
std::optional<std::string> start_named_thread(std::function<void()> body) {
  try {
    core::thread_name::spawn("speaker-diarization", std::move(body)).detach();
    return std::nullopt;
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
}

}  // namespace

std::optional<AppHandle> copy_handle(HandleSlot& slot) {
  const std::lock_guard lock(slot.mutex);
  return slot.handle;
}

DiarizationService::DiarizationService(ServiceOptions options)
    : options_(std::move(options)),
      frames_(std::make_shared<FrameQueue>(tap_queue_frames)),
      epoch_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      handle_slot_(std::make_shared<HandleSlot>()),
      next_voice_number_(std::make_shared<std::atomic<std::uint32_t>>(1)) {
  if (!options_.audio_now_ms) options_.audio_now_ms = [] { return speaker::audio_clock::now_ms(); };
  if (!options_.start_thread) options_.start_thread = start_named_thread;
}

std::unique_ptr<DiarizationService> DiarizationService::spawn(ServiceOptions options) {
  std::unique_ptr<DiarizationService> service(new DiarizationService(std::move(options)));
  // Stands as the failure when no worker body was given, so the queue is closed below without a
  // log line.
  std::optional<std::string> failure = "no worker";
  if (service->options_.worker) {
    WorkerInputs inputs{service->frames_, service->epoch_, service->handle_slot_,
                        service->next_voice_number_};
    // The inputs are moved out when the body runs, so a start_thread implementation must run it no
    // more than once.
    failure = service->options_.start_thread(
        [body = service->options_.worker, inputs = std::move(inputs)]() mutable {
          body(std::move(inputs));
        });
    if (failure.has_value()) logging::write("[Diarization] worker_spawn_failed err={}", *failure);
  }
  // Without a receiver every frame goes uncounted, as the queue is closed.
  if (failure.has_value()) service->frames_->close();
  service->has_receiver_ = !failure.has_value();
  return service;
}

DiarizationService::~DiarizationService() { disconnect(); }

// Does not wait for the worker, which holds its own references to the queue, epoch, slot and voice
// number and so may outlive the service.
void DiarizationService::disconnect() { frames_->disconnect_senders(); }

void DiarizationService::tap(std::span<const float> samples, bool speech,
                             std::uint64_t timestamp_ms) {
  // Pairs with the release store in start(): a thread that sees the tap enabled also sees the
  // counter resets and the new epoch.
  if (!enabled_.load(std::memory_order_acquire)) return;
  // The samples are copied because the span is only borrowed from the caller, while the frame
  // outlives this call in the queue.
  DiarizationFrame frame{std::vector<float>(samples.begin(), samples.end()), speech, timestamp_ms};
  switch (frames_->try_push(std::move(frame))) {
    case detail::Offer::taken:
      frames_accepted_.fetch_add(1, std::memory_order_relaxed);
      break;
    case detail::Offer::full:
      frames_dropped_.fetch_add(1, std::memory_order_relaxed);
      break;
    case detail::Offer::closed:
      break;
  }
}

std::optional<std::string> DiarizationService::current_meeting() {
  const std::lock_guard lock(meeting_mutex_);
  return current_meeting_;
}

void DiarizationService::set_current_meeting(std::optional<std::string> id) {
  const std::lock_guard lock(meeting_mutex_);
  current_meeting_ = std::move(id);
}

DiarizationSession DiarizationSession::start(DiarizationService& service, const AppHandle& handle) {
  {
    const std::lock_guard lock(service.handle_slot_->mutex);
    service.handle_slot_->handle = handle;
  }
  // fetch_add returns the old value, so adding 1 gives this session's own number; the first
  // session gets 1.
  const std::uint64_t generation = service.session_generation_.fetch_add(1) + 1;
  service.frames_accepted_ = 0;
  service.frames_dropped_ = 0;
  service.epoch_->fetch_add(1);
  service.enabled_.store(true, std::memory_order_release);
  const std::int64_t start_ms = service.options_.audio_now_ms();
  logging::write(
      "[Diarization] session_start channel=system_only tap_queue_frames={} window_ms={} hop_ms={}",
      tap_queue_frames, window_ms, hop_ms);
  return DiarizationSession(&service, generation, start_ms);
}

// Emptying the source matters because both guards carry the same generation: otherwise destroying
// the moved-from one would end the live session.
DiarizationSession::DiarizationSession(DiarizationSession&& other) noexcept
    : service_(std::exchange(other.service_, nullptr)),
      generation_(other.generation_),
      start_ms_(other.start_ms_) {}

DiarizationSession::~DiarizationSession() {
  if (service_ == nullptr) return;
  DiarizationService& service = *service_;
  // A session replaced by a newer one leaves the newer one's tap, epoch and
  // handle alone.
  if (service.session_generation_.load() != generation_) return;
  service.enabled_.store(false, std::memory_order_release);
  service.epoch_->fetch_add(1);
  const std::uint64_t accepted = service.frames_accepted_.load();
  const std::uint64_t dropped = service.frames_dropped_.load();
  const std::int64_t duration = saturating_sub(service.options_.audio_now_ms(), start_ms_);
  const std::uint64_t total = accepted + dropped;
  // With 950 accepted and 50 dropped this is 0.05, logged as 0.0500; a session without frames
  // reports 0 rather than dividing by zero.
  const double ratio = total == 0 ? 0.0 : static_cast<double>(dropped) / static_cast<double>(total);
  logging::write(
      "[Diarization] session_stop duration_ms={} frames_accepted={} frames_dropped={} "
      "drop_ratio={:.4f}",
      duration, accepted, dropped, ratio);
  const std::lock_guard lock(service.handle_slot_->mutex);
  service.handle_slot_->handle.reset();
}

DiarizationService& service() {
  // Lives until the process ends: capture threads may tap during exit.
  static DiarizationService* const instance =
      DiarizationService::spawn({.worker = [](WorkerInputs inputs) {
        worker::run(std::move(inputs), worker::installed_parts());
      }}).release();
  return *instance;
}

void tap(std::span<const float> samples, bool speech, std::uint64_t timestamp_ms) {
  service().tap(samples, speech, timestamp_ms);
}

std::optional<std::string> current_meeting() { return service().current_meeting(); }

void set_current_meeting(std::optional<std::string> id) {
  service().set_current_meeting(std::move(id));
}

void install_capture_link(AppHandle handle) {
  speaker::capture_common::diarization_link::install({
      .tap = [](std::span<const float> samples, bool speech,
                std::uint64_t timestamp_ms) { tap(samples, speech, timestamp_ms); },
      .start_session = [handle = std::move(handle)]() -> std::shared_ptr<void> {
        // The shared_ptr<void> still remembers how to destroy a DiarizationSession, so capture can
        // hold the guard without knowing its type.
        return std::make_shared<DiarizationSession>(DiarizationSession::start(service(), handle));
      },
  });
}

}  // namespace speaker_diarization
