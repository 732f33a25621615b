/*
 * Keeps the mode, the health report and the orderly end of a transport. Senders, the worker and
 * the commands meet in TransportControl, where counters are atomics and the credit and retained
 * lists have a mutex each.
 */
#include "speaker/audio_ipc/transport.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "logging/audio_log.h"
#include "speaker/audio_clock/audio_clock.h"

namespace speaker::audio_ipc {
namespace {

// Keeps a negative age, from a timestamp later than `now_ms`, from turning into a huge unsigned
// number.
std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

}  // namespace

void TransportControl::raise_mode(Mode next) {
  std::uint8_t current = mode.load();
  const auto wanted = static_cast<std::uint8_t>(next);
  // If another thread closes while this one wants draining, the failed exchange reloads 2, and 2 <
  // 1 ends the loop with the mode still closed.
  while (current < wanted && !mode.compare_exchange_weak(current, wanted)) {
  }
}

void TransportControl::close() {
  raise_mode(Mode::closed);
  {
    // Taken so a worker between its check and its wait cannot miss the wake-up.
    std::lock_guard lock(credit_mutex);
  }
  credit_changed.notify_all();
}

std::string TransportControl::health_line(std::uint64_t registration_id, std::string_view event,
                                          std::int64_t now_ms) {
  std::size_t queue_depth = 0;
  std::optional<std::int64_t> oldest_retained;
  {
    // The two mutexes are taken one after the other, never nested, so the queue and credit figures
    // may come from slightly different moments.
    std::lock_guard lock(retained_mutex);
    queue_depth = retained.size();
    if (!retained.empty()) oldest_retained = *std::min_element(retained.begin(), retained.end());
  }
  std::size_t in_flight = 0;
  std::optional<std::int64_t> oldest_pending;
  std::optional<std::int64_t> waiting;
  {
    std::lock_guard lock(credit_mutex);
    in_flight = credit.pending.size();
    for (const auto& [sequence, oldest] : credit.pending) {
      oldest_pending = oldest_pending ? std::min(*oldest_pending, oldest) : oldest;
    }
    waiting = credit.waiting_oldest_ms;
  }
  std::optional<std::int64_t> oldest_any;
  // At time 1,000 with oldest times 900 retained, 850 waiting and 700 pending, the retained age is
  // 300 ms. The acknowledgement lag looks at pending batches alone.
  for (const auto& candidate : {oldest_retained, waiting, oldest_pending}) {
    if (candidate) oldest_any = oldest_any ? std::min(*oldest_any, *candidate) : *candidate;
  }
  const std::int64_t last_ack = last_ack_ms.load();
  const auto uptime = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - created_at);
  return fmt::format(
      "[audio-transport-health] event={} registration_id={} uptime_ms={} mode={} mic_frames={} "
      "mic_bytes={} speaker_frames={} speaker_bytes={} delivered_batches={} delivered_frames={} "
      "ack_calls={} acked_batches={} last_acked_sequence={} ms_since_last_ack={} queue_depth={} "
      "queue_capacity={} max_queue_depth={} in_flight_batches={} current_ack_lag_ms={} "
      "oldest_retained_age_ms={} max_ack_lag_ms={} max_webview_delivery_ms={} refused_frames={}",
      event, registration_id, non_negative(uptime.count()), mode.load(), mic_frames.load(),
      mic_bytes.load(), speaker_frames.load(), speaker_bytes.load(), delivered_batches.load(),
      delivered_frames.load(), ack_calls.load(), acked_batches.load(), last_acked_sequence.load(),
      last_ack == 0 ? 0 : non_negative(now_ms - last_ack), queue_depth, queue_capacity,
      max_queue_depth.load(), in_flight,
      oldest_pending ? non_negative(now_ms - *oldest_pending) : 0,
      oldest_any ? non_negative(now_ms - *oldest_any) : 0, max_ack_lag_ms.load(),
      max_webview_delivery_ms.load(), refused_frames.load());
}

void TransportControl::log_health_if_due(std::uint64_t registration_id, std::string_view event) {
  // Built before health_mutex is taken, so that mutex is never held together with the retained or
  // credit mutex.
  const std::string line = health_line(registration_id, event, audio_clock::now_ms());
  {
    std::lock_guard lock(health_mutex);
    last_health_log = std::chrono::steady_clock::now();
  }
  logging::write_audio("{}", line);
}

void Transport::shut_down() {
  // The order matters: closing first frees a worker waiting for credit and makes it discard what
  // is queued, then closing the senders ends its wait on the queue, and only then can the join
  // finish promptly. The caller must not hold the transport's `lock`, which the worker takes when
  // a delivery fails. A Transport must not be destroyed with its thread still joinable, as that
  // ends the process.
  if (control) control->close();
  if (queue) queue->close_senders();
  if (worker.joinable()) worker.join();
}

bool AudioPcmChannelState::is_ready() {
  std::lock_guard lock(transport_mutex);
  // A draining transport is not ready either, although its worker may still be delivering.
  return transport != nullptr && transport->control->current_mode() == Mode::open;
}

}  // namespace speaker::audio_ipc
