// A session timer that waits on test time: sleep() completes when the test has
// advanced the timer past its due time, never by itself. advance() also moves an
// optional ManualClock by the same amount, so wall time and waits agree.
//
// Threads: sleepers run on their runtime's threads; advance() and the waits for
// sleepers may be called from the test thread.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "auth/session/timer.h"
#include "core/clock.h"

namespace timer_test {

class FakeTimer final : public auth::session::Timer {
 public:
  explicit FakeTimer(core::clock::ManualClock* clock = nullptr) : clock_(clock) {}

  boost::asio::awaitable<void> sleep(std::chrono::seconds duration) const override;

  // Moves test time on and wakes every sleeper that is then due.
  void advance(std::chrono::seconds by);
  // The durations of the sleeps waiting now, oldest first.
  std::vector<std::chrono::seconds> pending() const;
  // Waits (up to 30 s of real time) until `count` sleeps are waiting.
  bool wait_for_pending(std::size_t count) const;
  // Waits (up to 30 s of real time) until the sleeps waiting are exactly these.
  bool wait_for_pending(const std::vector<std::chrono::seconds>& durations) const;
  // Every duration ever slept on, in order.
  std::vector<std::chrono::seconds> history() const;

 private:
  struct Sleeper;
  core::clock::ManualClock* const clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::chrono::seconds now_{0};                             // guarded by mutex_
  mutable std::vector<std::shared_ptr<Sleeper>> sleepers_;  // guarded by mutex_
  mutable std::vector<std::chrono::seconds> history_;       // guarded by mutex_
};

}  // namespace timer_test
