/*
 * Moves frames from the queue to the interface's channel in batches, under the credit window that
 * acknowledgements open. Each round takes a first frame, fills the batch, reserves a place in
 * `pending` and then sends. Sequence numbers are given as frames leave the queue, so a batch
 * dropped on closing leaves a gap in the numbers.
 */
#include "speaker/audio_ipc/detail/worker.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "speaker/audio_ipc/batch.h"
#include "speaker/audio_ipc/channel.h"

namespace speaker::audio_ipc::detail {
namespace {

using Clock = std::chrono::steady_clock;

void raise_to(std::atomic<std::uint64_t>& counter, std::uint64_t value) {
  std::uint64_t current = counter.load();
  while (current < value && !counter.compare_exchange_weak(current, value)) {
  }
}

// One frame taken off the queue: its retained entry goes, it gets its number.
void admit(TransportControl& control, AudioPcmFrame& frame, std::vector<AudioPcmFrame>& batch) {
  {
    std::lock_guard lock(control.retained_mutex);
    if (!control.retained.empty()) control.retained.pop_front();
  }
  frame.sequence = frame_sequence().fetch_add(1);
  batch.push_back(std::move(frame));
}

// The minimum is searched for because queue order need not be capture order. The batch must not be
// empty.
std::int64_t oldest_timestamp(const std::vector<AudioPcmFrame>& batch) {
  std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
  for (const AudioPcmFrame& f : batch) oldest = std::min(oldest, f.timestamp_ms);
  return static_cast<std::int64_t>(oldest);
}

// Waits for room among the unacknowledged batches; false when the transport
// closed meanwhile (the batch is then dropped).
bool wait_for_credit(TransportControl& control, const std::vector<AudioPcmFrame>& batch) {
  std::unique_lock lock(control.credit_mutex);
  const std::int64_t oldest = oldest_timestamp(batch);
  // Published for health_line(), which counts the waiting batch towards the oldest retained age;
  // it is in neither `retained` nor `pending` meanwhile.
  control.credit.waiting_oldest_ms = oldest;
  // With four batches pending the worker waits; one release brings it to three and lets this one
  // go. Draining does not end the wait, only closing does.
  while (control.credit.pending.size() >= max_in_flight_batches &&
         control.current_mode() != Mode::closed) {
    control.credit_changed.wait_for(lock, credit_wait_step);
  }
  control.credit.waiting_oldest_ms.reset();
  if (control.current_mode() == Mode::closed) return false;
  // Booked before the batch is sent: an acknowledgement may arrive as soon as the channel has it,
  // and would be refused if `pending` did not hold it yet.
  control.credit.last_sent_sequence = batch.back().sequence;
  control.credit.pending.emplace_back(batch.back().sequence, oldest);
  return true;
}

}  // namespace

void run_worker(capture_common::App app, std::shared_ptr<FrameQueue> queue,
                std::shared_ptr<platform::desktop::Channel> channel,
                std::shared_ptr<TransportControl> control, std::shared_ptr<std::mutex> lock,
                std::uint64_t registration_id) {
  std::vector<AudioPcmFrame> batch;
  batch.reserve(max_batch_frames);
  std::vector<AudioPcmFrame> more;
  more.reserve(max_batch_frames);
  for (;;) {
    AudioPcmFrame frame;
    const FrameQueue::Take first = queue->take(frame, Clock::now() + batch_max_wait);
    if (first == FrameQueue::Take::disconnected) break;
    if (first == FrameQueue::Take::timeout) {
      // A draining transport ends only after a wait that brought no frame, so frames accepted
      // earlier still go out. An open one just waits again.
      if (control->current_mode() != Mode::open) break;
      continue;
    }
    batch.clear();
    admit(*control, frame, batch);
    // The rest of the batch in one wait: the worker wakes when it is full or
    // at the deadline, not for each frame.
    const auto deadline = Clock::now() + batch_max_wait;
    more.clear();
    queue->take_up_to(max_batch_frames - batch.size(), more, deadline);
    for (AudioPcmFrame& next : more) admit(*control, next, batch);

    // Closed: this batch is dropped, and the loop goes on discarding the queue until it is empty
    // or disconnected.
    if (!wait_for_credit(*control, batch)) continue;

    std::vector<std::uint8_t> bytes = write_batch(batch);
    const auto started = Clock::now();
    const bool sent = channel->send_bytes(std::move(bytes));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    if (sent) {
      control->delivered_batches.fetch_add(1);
      control->delivered_frames.fetch_add(batch.size());
      raise_to(control->max_webview_delivery_ms,
               static_cast<std::uint64_t>(std::max<long>(took, 0)));
      continue;
    }
    control->log_health_if_due(registration_id, "webview_delivery_failed");
    {
      // Closing and the error event happen under one hold of the transport's lock, so whoever
      // takes that lock sees both or neither.
      std::lock_guard guard(*lock);
      control->close();
      emit_transport_error(app, registration_id, disconnected_message);
    }
    break;
  }
  // What is still queued goes with the worker; later sends see disconnection.
  queue->close_receiver();
}

}  // namespace speaker::audio_ipc::detail
