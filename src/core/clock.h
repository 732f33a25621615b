// Time behind a seam. Code that reads the time or waits takes a Clock; tests
// pass a ManualClock and move time forward instead of sleeping. Both clocks are
// thread-safe. ManualClock::sleep_for returns at once after advancing time.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

namespace core::clock {

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime wall_now() const = 0;
  virtual MonoTime monotonic_now() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) const = 0;

  // Whole seconds and milliseconds since the Unix epoch (negative before it).
  std::int64_t unix_seconds() const;
  std::int64_t unix_millis() const;
};

// The real clocks.
const Clock& system_clock();

// A clock that only moves when told to. Starts at the given wall time and at an
// arbitrary monotonic origin.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime start = WallTime{std::chrono::seconds{1'767'225'600}});
  WallTime wall_now() const override;
  MonoTime monotonic_now() const override;
  // Advances both clocks by `duration` instead of waiting.
  void sleep_for(std::chrono::nanoseconds duration) const override;

  void advance(std::chrono::nanoseconds duration);
  // Moves only the wall clock (as a user or NTP would), leaving monotonic time.
  void set_wall(WallTime wall);

 private:
  mutable std::mutex mutex_;
  mutable WallTime wall_;      // guarded by mutex_
  mutable MonoTime monotonic_;  // guarded by mutex_
};

}  // namespace core::clock
