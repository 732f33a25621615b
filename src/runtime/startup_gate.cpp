/*
 * Answers whether the process was started at login, reports start-up milestones against one
 * process-wide clock, and owns the gate that heavy start-up work awaits. The flag, the clock and
 * the gate are each set up on first use and kept for the life of the process. A milestone combines
 * the first two: mark() takes the flag and the elapsed time, formats them and writes one line. The
 * gate is already released when its first caller receives it, so waiting on it passes straight
 * through.
 */
#include "runtime/startup_gate.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <vector>

#include "core/file_stream.h"
#include "logging/detailed_log.h"
#include "logging/logging.h"

namespace runtime::startup_gate {
namespace {

// The command line as the kernel keeps it: NUL-terminated arguments.
std::vector<std::string> process_arguments() {
  core::InFile in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each round takes the text up to the next NUL: "app\0--autostart\0" gives two arguments, and
  // the final NUL adds no empty third one because `start` then equals the size.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

ProcessClock& clock_cell() {
  static ProcessClock clock;
  return clock;
}

std::once_flag clock_once;

}  // namespace

bool is_autostart_launch(std::span<const std::string> args) {
  return std::ranges::any_of(args,
                             [](const std::string& arg) { return arg == autostart_argument; });
}

bool autostart() {
  static const bool value = is_autostart_launch(process_arguments());
  return value;
}

void set_process_clock() {
  // Later calls keep the first instant, so all milestones share one origin.
  std::call_once(clock_once, [] {
    clock_cell() = ProcessClock{core::clock::system_clock().monotonic_now(), 0};
  });
}

const ProcessClock& process_clock() {
  set_process_clock();
  return clock_cell();
}

std::int64_t milestone_ms(const ProcessClock& start, core::clock::MonoTime now) {
  // When mark() is the first to set the clock, `now` may have been read before `start.instant`,
  // since arguments are evaluated in no fixed order; the clamp turns that negative span into 0.
  const std::chrono::nanoseconds elapsed =
      std::max(now - start.instant, core::clock::MonoTime::duration{});
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = elapsed - seconds;
  // 2,345,678,901 ns splits into 2 s and 345,678,901 ns, giving 2000 + 345 = 2345 with offset 0;
  // the remainder is cut off, not rounded.
  return seconds.count() * 1000 + nanos.count() / 1'000'000 + start.offset_ms;
}

std::string milestone_message(bool autostart, std::string_view phase, std::int64_t ms) {
  return fmt::format("[startup] autostart={} phase={} ms={}", autostart ? "true" : "false", phase,
                     ms);
}

void mark_to(logging::DetailedLog& log, const core::clock::Clock& clock, const ProcessClock& start,
             bool autostart, std::string_view phase) {
  if (!log.enabled()) return;
  log.write_message(
      milestone_message(autostart, phase, milestone_ms(start, clock.monotonic_now())));
}

void mark(std::string_view phase) {
  if (!logging::enabled()) return;
  const bool launched_at_login = autostart();
  const std::int64_t ms =
      milestone_ms(process_clock(), core::clock::system_clock().monotonic_now());
  logging::write("{}", milestone_message(launched_at_login, phase, ms));
}

std::string_view trigger_name(Trigger trigger) {
  switch (trigger) {
    case Trigger::not_autostart:
      return "not_autostart";
    case Trigger::meeting_detected:
      return "meeting_detected";
    case Trigger::window_opened:
      return "window_opened";
    case Trigger::rag_needed:
      return "rag_needed";
  }
  return "unknown";
}

std::optional<Trigger> HeavyWorkGate::trigger() const {
  const int value = trigger_.load(std::memory_order_acquire);
  if (value == no_trigger) return std::nullopt;
  return static_cast<Trigger>(value);
}

bool HeavyWorkGate::release(Trigger trigger) {
  int expected = no_trigger;
  // Only the thread that swaps no_trigger for its own reason goes on; a loser leaves the first
  // reason in place and wakes nobody.
  if (!trigger_.compare_exchange_strong(expected, static_cast<int>(trigger),
                                        std::memory_order_acq_rel)) {
    return false;
  }
  // The reason is stored before this flag, so a thread that sees released() true also finds a
  // trigger.
  released_.store(true, std::memory_order_release);
  opened_.cancel();
  return true;
}

boost::asio::awaitable<void> HeavyWorkGate::wait() const {
  if (released()) co_return;
  co_await opened_.cancelled();
}

HeavyWorkGate& gate() {
  static HeavyWorkGate* const instance = [] {
    (void)autostart();
    // Never destroyed: waiters and late releases may come from threads that
    // outlive static destruction.
    auto* created = new HeavyWorkGate();
    created->release(Trigger::not_autostart);
    return created;
  }();
  return *instance;
}

boost::asio::awaitable<void> wait_for_heavy_work() { co_await gate().wait(); }

void release_and_log(Trigger trigger) { (void)gate().release(trigger); }

}  // namespace runtime::startup_gate
