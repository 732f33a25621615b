#include "window/pointer_hold.h"

#include <atomic>
#include <chrono>

namespace window::pointer_hold {

namespace {

// The pointer hold deadline on pointer_clock_ms(); 0: no hold.
std::atomic<std::uint64_t> hold_until_ms{0};

}  // namespace

std::uint64_t pointer_clock_ms() {
  static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - origin;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::uint64_t pointer_hold_until_ms() { return hold_until_ms.load(); }

void set_main_pointer_hold(bool held) { set_main_pointer_hold_at(held, pointer_clock_ms()); }

void set_main_pointer_hold_at(bool held, std::uint64_t now_ms) {
  hold_until_ms.exchange(held ? now_ms + pointer_hold_ms : 0);
}

}  // namespace window::pointer_hold
