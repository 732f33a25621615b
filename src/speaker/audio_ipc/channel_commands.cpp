/*
 * Swaps the single transport in and out of the channel state and books the interface's
 * acknowledgements against it. Registration and unregistration hold registration_lock and the
 * capture flag's mutex throughout and leave the transport alone while capture runs. Acknowledging
 * and disabling start at transport_mutex, so they need not wait while an old worker is being
 * joined. The registration id decides whether a late call still concerns the current transport.
 */
#include "speaker/audio_ipc/channel_commands.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "core/thread_name.h"
#include "logging/audio_log.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/audio_ipc/batch.h"
#include "speaker/audio_ipc/detail/worker.h"
#include "speaker/microphone/types.h"

namespace speaker::audio_ipc {
namespace {

constexpr std::string_view worker_thread_name = "brisvale-audio-ipc";

}  // namespace

Result<std::uint64_t> register_audio_pcm_channel(
    std::shared_ptr<AudioPcmChannelState> state,
    std::shared_ptr<speaker::audio_state::AudioState> audio,
    std::shared_ptr<platform::desktop::Desktop> desktop,
    std::shared_ptr<platform::desktop::Channel> channel) {
  // Both locks are held to the end, the join of the old worker included, so no other registration
  // can interleave and the flag checked here cannot change under its mutex before the new
  // transport is in place.
  std::lock_guard registration(state->registration_lock);
  std::lock_guard capturing(audio->is_capturing->mutex);
  if (audio->is_capturing->value) {
    return error("Ordered audio transport can only be registered before capture starts");
  }

  const std::uint64_t id = registration_sequence().fetch_add(1);
  const std::uint64_t session = logging::begin_audio_capture_session();
  logging::write_audio(
      "[audio-diag] capture_session_started cs={} registration_id={} app_version={} "
      "aec3_enabled={}",
      session, id, BRISVALE_VERSION, speaker::microphone::types::aec3_mic_enabled());
  logging::write_audio(
      "[audio-transport-health] event=registration_started registration_id={} queue_capacity={} "
      "max_in_flight_batches={} batch_frames={} batch_max_wait_ms={} retained_age_limit_ms=0",
      id, queue_capacity, max_in_flight_batches, max_batch_frames, batch_max_wait.count());

  std::unique_ptr<Transport> old;
  {
    // The old transport is taken out under transport_mutex but shut down after its release:
    // shut_down() joins a thread, and acknowledgements would be blocked for that long.
    std::lock_guard lock(state->transport_mutex);
    state->json_fallback_enabled.store(false);
    old = std::move(state->transport);
  }
  if (old) old->shut_down();

  auto made = std::make_unique<Transport>();
  made->queue = std::make_shared<FrameQueue>(queue_capacity);
  made->control = std::make_shared<TransportControl>(std::chrono::steady_clock::now());
  made->lock = std::make_shared<std::mutex>();
  made->registration_id = id;
  const capture_common::App app{desktop, nullptr};
  try {
    // The worker shares ownership of queue, control and lock and refers to nothing in the
    // Transport object, which has yet to move into the state. If the thread cannot start, the old
    // transport is already gone and JSON fallback is off, so the state stays without a transport.
    made->worker = core::thread_name::spawn(
        std::string(worker_thread_name),
        [app, queue = made->queue, channel = std::move(channel), control = made->control,
         lock = made->lock, id] { detail::run_worker(app, queue, channel, control, lock, id); });
  } catch (const std::system_error& e) {
    return error(std::string("start binary audio transport failed: ") + e.what());
  }
  {
    std::lock_guard lock(state->transport_mutex);
    state->transport = std::move(made);
  }
  return id;
}

Status ack_audio_pcm_batch(std::shared_ptr<AudioPcmChannelState> state,
                           std::uint64_t registration_id, std::uint64_t last_sequence) {
  std::lock_guard lock(state->transport_mutex);
  if (state->transport == nullptr) return error("Audio PCM transport is not registered");
  Transport& transport = *state->transport;
  if (transport.registration_id != registration_id) {
    return error("Stale audio PCM transport acknowledgement");
  }
  TransportControl& control = *transport.control;
  if (control.current_mode() == Mode::closed) {
    return error("Audio PCM transport is no longer active");
  }
  std::size_t released = 0;
  std::uint64_t lag = 0;
  const std::int64_t now = audio_clock::now_ms();
  {
    std::lock_guard credit_lock(control.credit_mutex);
    CreditState& credit = control.credit;
    // A repeated or overtaken acknowledgement succeeds without effect; it must not reach the match
    // below, since its batch has already left `pending`.
    if (last_sequence <= credit.last_acked_sequence) return {};
    const bool matches = std::any_of(credit.pending.begin(), credit.pending.end(),
                                     [&](const auto& p) { return p.first == last_sequence; });
    // Only the last sequence of a pending batch is accepted. With batches ending at 4, 8 and 12
    // pending, 8 releases two of them, while 6 is an error.
    if (last_sequence > credit.last_sent_sequence || !matches) {
      return error("Audio PCM acknowledgement does not match a sent batch");
    }
    std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
    while (!credit.pending.empty() && credit.pending.front().first <= last_sequence) {
      oldest = std::min(oldest, credit.pending.front().second);
      credit.pending.pop_front();
      ++released;
    }
    // The lag runs from the oldest capture time among the released batches, not from their
    // sending. Released at 1,000 with oldest times 700 and 800, it is 300 ms; a time in the future
    // gives 0.
    lag = now > oldest ? static_cast<std::uint64_t>(now - oldest) : 0;
    credit.last_acked_sequence = last_sequence;
  }
  control.ack_calls.fetch_add(1);
  control.acked_batches.fetch_add(released);
  control.last_ack_ms.store(now);
  control.last_acked_sequence.store(last_sequence);
  // Atomic maximum: a failed exchange reloads `current`, and the loop ends once the stored value
  // is at least `lag`.
  std::uint64_t current = control.max_ack_lag_ms.load();
  while (current < lag && !control.max_ack_lag_ms.compare_exchange_weak(current, lag)) {
  }
  control.credit_changed.notify_all();
  return {};
}

void unregister_audio_pcm_channel(std::shared_ptr<AudioPcmChannelState> state,
                                  std::shared_ptr<speaker::audio_state::AudioState> audio,
                                  std::uint64_t registration_id) {
  std::lock_guard registration(state->registration_lock);
  std::lock_guard capturing(audio->is_capturing->mutex);
  if (audio->is_capturing->value) return;
  std::unique_ptr<Transport> taken;
  {
    std::lock_guard lock(state->transport_mutex);
    // An id from an earlier registration is ignored, so a late unregister cannot take down its
    // successor.
    if (state->transport == nullptr || state->transport->registration_id != registration_id) {
      return;
    }
    state->json_fallback_enabled.store(false);
    taken = std::move(state->transport);
  }
  // Logged before shut_down(), so that the line shows the mode and the batches in flight as they
  // were, not the closed state.
  taken->control->log_health_if_due(taken->registration_id, "unregister");
  taken->shut_down();
}

void disable_audio_pcm_channel(std::shared_ptr<AudioPcmChannelState> state,
                               std::uint64_t registration_id) {
  std::lock_guard lock(state->transport_mutex);
  if (state->transport == nullptr || state->transport->registration_id != registration_id) return;
  std::lock_guard guard(*state->transport->lock);
  // The transport stays in the state, so is_ready() answers false and acknowledgements are
  // refused. The worker ends by itself and is joined by a later registration or unregistration.
  state->transport->control->close();
}

}  // namespace speaker::audio_ipc
