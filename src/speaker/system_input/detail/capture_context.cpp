/*
 * Runs the producer half of a capture: a recorded block is cut into parts of whole frames, and
 * each part is downmixed into the scratch, published as the echo reference and pushed into the
 * ring. The consumer shares the ring, the atomics and the eventfd. State is stored before the
 * descriptor is written, so a woken consumer finds the reason for the wake.
 */
#include "speaker/system_input/detail/capture_context.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "logging/logging.h"
#include "speaker/aec3_mic/ref_bus.h"
#include "speaker/system_input/mono_mix.h"

namespace speaker::system_input::detail {

namespace {

// The scratch of one callback: blocks longer than this are mixed in parts.
constexpr std::size_t kScratchSamples = 1 << 16;

// At the 20 ms blocks the stream asks for, every 500th callback means about one line in 10 s.
bool logs_callback(std::uint64_t n) { return n < 5 || n % 500 == 0; }

}  // namespace

// Allocates the scratch here to keep the callback free of allocation. A failed eventfd does not
// throw; the creator has to check wake_fd.is_open().
CaptureContext::CaptureContext(std::uint32_t rate, std::size_t ring_capacity)
    : ring(ring_capacity),
      sample_rate(rate),
      wake_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      mono_(kScratchSamples) {}

void CaptureContext::on_block(const platform::audio::RecordBlock& block) noexcept {
  const std::uint64_t n = callback_count.fetch_add(1);
  const std::span<const float> samples = block.floats();
  // A channel count of 0 would make the remainder below divide by zero.
  const std::size_t channels = std::max<std::size_t>(block.channels, 1);
  // Rounded down so that no frame is split between parts: with 6 channels, 65536 - 4 = 65532
  // samples.
  const std::size_t part = kScratchSamples - kScratchSamples % channels;
  for (std::size_t start = 0; start < samples.size(); start += part) {
    const auto piece = samples.subspan(start, std::min(part, samples.size() - start));
    const std::size_t count = mix_to_mono(piece, channels, mono_);
    const std::span<const float> mono(mono_.data(), count);
    // Comes before the push, so the reference also gets samples the ring has no room for.
    aec3_mic::publish_reference(mono, sample_rate.load(std::memory_order_relaxed), 1);
    if (start == 0 && logs_callback(n) && logging::enabled()) {
      std::size_t nonzero = 0;
      float peak = 0.0f;
      for (const float s : mono) {
        if (std::abs(s) > 1e-10f) ++nonzero;
        peak = std::max(peak, std::abs(s));
      }
      logging::write(
          "[system-audio] read callback #{}: {} raw samples ({}ch) -> {} mono, nonzero: {}/{}, "
          "peak: {:.6}",
          n, samples.size(), channels, count, nonzero, count, peak);
    }
    process(mono);
  }
}

void CaptureContext::on_ended(std::string_view reason) noexcept {
  if (logging::enabled()) logging::write("[system-audio] monitor stream ended: {}", reason);
  stop();
}

void CaptureContext::process(std::span<const float> mono) noexcept {
  const std::size_t pushed = ring.push(mono);
  if (pushed < mono.size()) {
    const std::uint32_t streak = drop_streak.fetch_add(1) + 1;
    // Equality keeps this to one warning per streak.
    if (streak == drop_warning_streak)
      logging::write("Warning: Audio buffer experiencing drops - system may be overloaded");
    // The 51st overflowing push in a row stops the capture, about one second at 20 ms blocks; a
    // single push that fits entirely resets the count.
    if (streak > drop_stop_streak) {
      logging::write("Critical: Audio buffer overflow - capture stopping");
      stopped.store(true);
      return;
    }
  } else {
    drop_streak.store(0);
  }
  wake_if_parked();
}

void CaptureContext::stop() noexcept {
  stopped.store(true);
  wake();
}

void CaptureContext::wake_if_parked() noexcept {
  // Pairs with the fence in the consumer's park: either it sees the samples just
  // pushed, or this sees it parked.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // The exchange takes the flag, so later blocks skip the system call until the consumer parks
  // again.
  if (parked.exchange(false)) wake();
}

void CaptureContext::wake() noexcept {
  const std::uint64_t one = 1;
  // The result can be ignored: a write refused because the counter is full still leaves the
  // descriptor readable.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd.get(), &one, sizeof one);
}

void CaptureContext::drain_wakeups() noexcept {
  std::uint64_t count = 0;
  // One read zeroes the counter however many wakes added to it; with none pending it fails at
  // once, as the descriptor is non-blocking.
  [[maybe_unused]] const ssize_t got = ::read(wake_fd.get(), &count, sizeof count);
}

}  // namespace speaker::system_input::detail
