// The producer side of a SpeakerStream: the record handler the sound server's
// event thread calls, and the ring, flags and wake-up descriptor it shares with
// the consumer.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/unique_fd.h"
#include "platform/audio/audio_server.h"
#include "speaker/system_input/sample_ring.h"

namespace speaker::system_input::detail {

inline constexpr std::uint32_t drop_warning_streak = 25;
inline constexpr std::uint32_t drop_stop_streak = 50;

class CaptureContext final : public platform::audio::RecordHandler {
 public:
  explicit CaptureContext(std::uint32_t sample_rate,
                          std::size_t ring_capacity = SampleRing::default_capacity);

  void on_block(const platform::audio::RecordBlock& block) noexcept override;
  void on_ended(std::string_view reason) noexcept override;

  // The producer step for mono samples: push, overflow streak, wake.
  void process(std::span<const float> mono) noexcept;
  // Sets stopped (the owner's teardown, or a lost source) and wakes.
  void stop() noexcept;
  // Writes the wake-up descriptor when the consumer is parked.
  void wake_if_parked() noexcept;
  // Writes the wake-up descriptor unconditionally.
  void wake() noexcept;
  // Empties the wake-up descriptor (consumer).
  void drain_wakeups() noexcept;

  SampleRing ring;
  std::atomic<std::uint32_t> sample_rate;
  std::atomic<std::uint32_t> drop_streak{0};
  std::atomic<bool> stopped{false};
  std::atomic<std::uint64_t> callback_count{0};
  std::atomic<bool> parked{false};
  std::atomic<bool> interrupt{false};    // SpeakerStream::wake() asked a wait to end
  std::atomic<bool> route_moved{false};  // the server named another default output
  core::UniqueFd wake_fd;                // an eventfd, non-blocking

 private:
  std::vector<float> mono_;  // the callback's scratch, sized once
};

}  // namespace speaker::system_input::detail
