/*
 * Implements a real clock on std::chrono and a manual one that keeps two time points under one
 * mutex. The epoch helpers read time through the virtual wall_now(), so they follow whichever
 * clock they are called on.
 */
#include "core/clock.h"

#include <thread>

namespace core::clock {
namespace {

class SystemClock final : public Clock {
 public:
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  MonoTime monotonic_now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) const override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

std::int64_t Clock::unix_seconds() const {
  // floor rounds toward the past, so half a second before the epoch gives -1, where a plain cast
  // would give 0.
  return std::chrono::floor<std::chrono::seconds>(wall_now().time_since_epoch()).count();
}

std::int64_t Clock::unix_millis() const {
  return std::chrono::floor<std::chrono::milliseconds>(wall_now().time_since_epoch()).count();
}

const Clock& system_clock() {
  // Never destroyed: detached threads (watchdogs, pools) may still read the
  // clock while static destructors run at exit.
  static const SystemClock* const clock = new SystemClock();
  return *clock;
}

ManualClock::ManualClock(WallTime start) : wall_(start), monotonic_(std::chrono::hours{1}) {}

WallTime ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

MonoTime ManualClock::monotonic_now() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void ManualClock::sleep_for(std::chrono::nanoseconds duration) const {
  std::lock_guard lock(mutex_);
  // The wall clock's tick may be coarser than a nanosecond, so this conversion must be explicit
  // and may drop a remainder.
  wall_ += std::chrono::duration_cast<WallTime::duration>(duration);
  monotonic_ += duration;
}

void ManualClock::advance(std::chrono::nanoseconds duration) { sleep_for(duration); }

void ManualClock::set_wall(WallTime wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

}  // namespace core::clock
