/*
 * Keeps the row count shared by a capture and its readers in one atomic word, and supplies the
 * fallbacks of a screen source: a lent capture made from a full copy, and a refusal to conceal.
 */
#include "platform/screen/screen.h"

#include <utility>

#include "platform/screen/x11/x11_screen.h"

namespace platform::screen {

void RowsInPlace::arrived(std::uint32_t rows) {
  std::uint32_t state = state_.load(std::memory_order_relaxed);
  // A plain store could wipe out a failure set meanwhile; the exchange retries and carries
  // failed_bit over.
  while (!state_.compare_exchange_weak(state, (state & failed_bit) | rows,
                                       std::memory_order_release, std::memory_order_relaxed)) {
  }
  state_.notify_all();
}

void RowsInPlace::failed() {
  state_.fetch_or(failed_bit, std::memory_order_release);
  state_.notify_all();
}

bool RowsInPlace::wait_for(std::uint32_t rows) const {
  for (;;) {
    const std::uint32_t state = state_.load(std::memory_order_acquire);
    // Rows are tested before failure, so with 270 rows in place and failed_bit set, 200 still
    // succeeds and 271 does not.
    if ((state & ~failed_bit) >= rows) return true;
    if ((state & failed_bit) != 0) return false;
    // Returns at once if the word has changed since the load, so no wake-up is missed.
    state_.wait(state, std::memory_order_acquire);
  }
}

Status ScreenSource::capture_into(const MonitorArea& area,
                                  const std::function<void(const PixelView&)>& use) {
  Result<Image> image = capture(area);
  if (!image.has_value()) return error(std::move(image).error());
  use(view_of(*image));
  return {};
}

Result<std::size_t> ScreenSource::conceal(std::span<const std::uint64_t> /*windows*/) {
  return error("this screen cannot leave windows out");
}

void ScreenSource::reveal(std::span<const std::uint64_t> /*windows*/) {}

Result<std::unique_ptr<ScreenSource>> create_x11(const X11Options& options) {
  return x11::create(options);
}

}  // namespace platform::screen
