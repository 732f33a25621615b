// The ordered PCM channel's state: one AudioPcmChannelState per process
// (registered at start-up), holding at most one Transport (one registration of
// the interface's channel) with its queue, worker thread and shared control.
//
// Transport modes only rise: open (frames flow) -> draining (a sender found the
// queue disconnected or full: no new frames, the worker still delivers what was
// accepted as acknowledgements free credit) -> closed (delivery failed, disabled,
// unregistered or replaced: the worker sends nothing more and ends).
//
// Lock order, never reversed: registration_lock, then AudioState::is_capturing,
// then transport_mutex, then the transport's `lock`; an acknowledgement nests
// `credit` inside transport_mutex. The worker takes retained, credit and lock
// one at a time and never holds transport_mutex.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "speaker/audio_ipc/frame_queue.h"

namespace speaker::audio_ipc {

enum class Mode : std::uint8_t { open = 0, draining = 1, closed = 2 };

// Fixed sizes of the transport, as the registration line reports them.
inline constexpr std::size_t queue_capacity = 256;
inline constexpr std::size_t max_in_flight_batches = 4;
inline constexpr std::chrono::milliseconds batch_max_wait{96};
inline constexpr std::chrono::milliseconds credit_wait_step{50};
// Refusals in a row by a full queue that drain the transport (the 2,000th).
inline constexpr std::uint64_t saturation_limit = 2000;

// The acknowledgement window.
struct CreditState {
  // Present while the worker waits for credit: the oldest timestamp of its batch.
  std::optional<std::int64_t> waiting_oldest_ms;
  // Batches sent and not yet acknowledged, in send order: (last sequence, oldest
  // timestamp_ms); at most max_in_flight_batches.
  std::deque<std::pair<std::uint64_t, std::int64_t>> pending;
  std::uint64_t last_sent_sequence = 0;
  std::uint64_t last_acked_sequence = 0;
};

// Shared by the transport, its worker and the command handlers.
struct TransportControl {
  explicit TransportControl(std::chrono::steady_clock::time_point now)
      : created_at(now), last_health_log(now) {}

  const std::chrono::steady_clock::time_point created_at;

  std::mutex credit_mutex;
  CreditState credit;  // guarded by credit_mutex
  std::condition_variable credit_changed;

  std::mutex retained_mutex;
  // One capture timestamp (ms) per accepted frame not yet taken by the worker.
  std::deque<std::int64_t> retained;  // guarded by retained_mutex

  std::mutex health_mutex;
  std::chrono::steady_clock::time_point last_health_log;  // guarded by health_mutex

  std::atomic<std::uint64_t> mic_frames{0}, mic_bytes{0}, speaker_frames{0}, speaker_bytes{0};
  std::atomic<std::uint64_t> delivered_batches{0}, delivered_frames{0};
  std::atomic<std::uint64_t> ack_calls{0}, acked_batches{0};
  std::atomic<std::int64_t> last_ack_ms{0};
  std::atomic<std::uint64_t> last_acked_sequence{0};
  std::atomic<std::uint64_t> max_queue_depth{0};
  std::atomic<std::uint64_t> max_ack_lag_ms{0};
  std::atomic<std::uint64_t> max_webview_delivery_ms{0};
  std::atomic<std::uint64_t> saturation_streak{0};
  // Frames the full queue refused (2,000 in a row drain the transport).
  std::atomic<std::uint64_t> refused_frames{0};
  std::atomic<std::uint8_t> mode{static_cast<std::uint8_t>(Mode::open)};

  Mode current_mode() const { return static_cast<Mode>(mode.load()); }
  // Raises the mode to `next` (never lowers it).
  void raise_mode(Mode next);
  // Sets the mode closed and wakes a worker waiting for credit.
  void close();

  // The health line at audio-clock time `now_ms`.
  std::string health_line(std::uint64_t registration_id, std::string_view event,
                          std::int64_t now_ms);
  // Writes the health line to the audio log (every call; no throttling).
  void log_health_if_due(std::uint64_t registration_id, std::string_view event);
};

// One registration of the interface's channel.
struct Transport {
  std::shared_ptr<FrameQueue> queue;
  std::shared_ptr<TransportControl> control;
  // Taken by senders and the worker around mode changes and error events.
  std::shared_ptr<std::mutex> lock;
  std::thread worker;
  std::uint64_t registration_id = 0;

  // Closes the transport, lets go of the queue and waits for the worker. For a
  // transport already taken out of the channel state.
  void shut_down();
};

class AudioPcmChannelState {
 public:
  // True when a transport is registered and open.
  bool is_ready();

  std::mutex registration_lock;
  std::mutex transport_mutex;
  std::unique_ptr<Transport> transport;  // guarded by transport_mutex
  // True until the first registration; cleared by every registration and
  // unregistration, never set again.
  std::atomic<bool> json_fallback_enabled{true};
};

}  // namespace speaker::audio_ipc
