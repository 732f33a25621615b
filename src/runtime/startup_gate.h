// Three small process-wide facilities of start-up: the launch-at-login flag, the
// start-up milestone lines, and the heavy-work gate that start-up tasks await
// before heavy work (model prewarm, agent start-up, retrieval start-up).
//
// The gate is created open: its creation records the trigger `not_autostart` and
// releases it, so awaiting it never delays anything, and every later
// release_and_log() finds a trigger recorded and changes nothing (it writes nothing
// either). The API stays so that callers name the reason they need heavy work and
// a later gate can hold work back without changing them.
//
// Threads: everything here may be called from any thread. autostart(), the gate
// and the process clock are created on first use, under a once-flag, and never
// change or go away. wait_for_heavy_work() suspends only its coroutine, never a
// thread. mark() writes through the detailed log (one small locked write).
//
//   runtime::startup_gate::mark("setup_start");
//   co_await runtime::startup_gate::wait_for_heavy_work();
//   runtime::startup_gate::release_and_log(runtime::startup_gate::Trigger::window_opened);
#pragma once
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/async_cancellation.h"
#include "core/clock.h"

namespace logging {
class DetailedLog;
}  // namespace logging

namespace runtime::startup_gate {

// The argument the launch-at-login entry starts the application with.
inline constexpr std::string_view autostart_argument = "--autostart";

// Whether any of `args` (the program's own path included) is exactly
// autostart_argument.
bool is_autostart_launch(std::span<const std::string> args);

// AUTOSTART: is_autostart_launch() over this process's command line, computed on
// first use (from /proc/self/cmdline; false when it cannot be read).
bool autostart();

// The start-up clock: the instant of the first step of start-up and a millisecond
// offset (0) added to every milestone.
struct ProcessClock {
  core::clock::MonoTime instant;
  std::int64_t offset_ms = 0;
};

// PROCESS_CLOCK: set by the first call of either function (start-up calls
// set_process_clock() first thing), from the real monotonic clock.
void set_process_clock();
const ProcessClock& process_clock();

// The milliseconds a milestone reports: whole seconds times 1000 plus the
// nanoseconds divided by 1,000,000 of the time since `start.instant`, plus the
// offset. Time before the instant counts as 0.
std::int64_t milestone_ms(const ProcessClock& start, core::clock::MonoTime now);

// The message of one milestone line.
std::string milestone_message(bool autostart, std::string_view phase, std::int64_t ms);

// Writes "[startup] autostart={} phase={} ms={}" into `log` when it is on; does
// nothing at all (not even reading the clock) when it is off.
void mark_to(logging::DetailedLog& log, const core::clock::Clock& clock, const ProcessClock& start,
             bool autostart, std::string_view phase);

// mark: the milestone line in the process's detailed log, measured from
// process_clock(); nothing when detailed logging is off.
void mark(std::string_view phase);

// Why heavy work was let through.
enum class Trigger : std::uint8_t { not_autostart, meeting_detected, window_opened, rag_needed };

// "not_autostart", "meeting_detected", "window_opened", "rag_needed".
std::string_view trigger_name(Trigger trigger);

// A gate that is closed until its first release, which records the reason for
// good. States: closed (no trigger, released() false) and released (trigger set,
// released() true); release() makes the only move, at most once however many
// threads race.
class HeavyWorkGate {
 public:
  HeavyWorkGate() = default;
  HeavyWorkGate(const HeavyWorkGate&) = delete;
  HeavyWorkGate& operator=(const HeavyWorkGate&) = delete;

  bool released() const { return released_.load(std::memory_order_acquire); }
  // The recorded trigger; none while closed.
  std::optional<Trigger> trigger() const;

  // When no trigger is recorded yet: records `trigger`, releases and wakes every
  // waiter, and answers true. Otherwise changes nothing and answers false.
  bool release(Trigger trigger);

  // Completes once the gate is released: at once when it already is. Waiters are
  // woken on their own executors.
  boost::asio::awaitable<void> wait() const;

 private:
  static constexpr int no_trigger = -1;
  std::atomic<int> trigger_{no_trigger};  // set once, by the winning release()
  std::atomic<bool> released_{false};
  // Raised once, by the winning release(). Awaiting a token registers the waiter
  // before it checks the flag, so a release between the check and the
  // suspension cannot be missed.
  core::async::CancellationToken opened_;
};

// GATE: the process's one gate, created on first use and released at creation
// with Trigger::not_autostart (nothing is logged).
HeavyWorkGate& gate();

// Completes once the process's gate is released (always at once).
boost::asio::awaitable<void> wait_for_heavy_work();

// Releases the process's gate with `trigger`; since its creation already released
// it, this changes nothing and logs nothing.
void release_and_log(Trigger trigger);

}  // namespace runtime::startup_gate
