#include "runtime/audio_prewarm.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "core/runtime.h"
#include "core/thread_name.h"
#include "runtime/startup_gate.h"

namespace runtime::audio_prewarm {
namespace {

constexpr const char* thread_role = "audio-model-prewarm";

void log(const Hooks& hooks, std::string line) {
  if (hooks.log) hooks.log(std::move(line));
}

boost::asio::awaitable<void> prewarm_task(Warmers warmers, Hooks hooks) {
  co_await startup_gate::wait_for_heavy_work();
  spawn_thread(std::move(warmers), std::move(hooks));
}

}  // namespace

std::string debug_duration(std::chrono::nanoseconds duration) {
  const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(duration.count(), 0));
  struct Unit {
    std::uint64_t nanos;
    int digits;
    const char* suffix;
  };
  static constexpr Unit units[] = {
      {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
  for (const Unit& unit : units) {
    if (total < unit.nanos && unit.nanos != 1) continue;
    const std::uint64_t whole = total / unit.nanos;
    std::uint64_t fraction = total % unit.nanos;
    if (fraction == 0) return fmt::format("{}{}", whole, unit.suffix);
    std::string digits = fmt::format("{:0{}}", fraction, unit.digits);
    while (digits.back() == '0') digits.pop_back();
    return fmt::format("{}.{}{}", whole, digits, unit.suffix);
  }
  return "0ns";
}

void run(const Warmers& warmers, const Hooks& hooks) {
  if (hooks.mark) hooks.mark("prewarm_start");
  const core::clock::MonoTime start = hooks.clock->monotonic_now();
  Status voice_activity = warmers.voice_activity ? warmers.voice_activity() : Status{};
  if (warmers.noise_cancel) warmers.noise_cancel();
  const std::string elapsed = debug_duration(hooks.clock->monotonic_now() - start);
  if (!voice_activity.has_value()) {
    log(hooks, fmt::format("[prewarm] Silero VAD warmup failed after {}: {}", elapsed,
                           voice_activity.error()));
  } else {
    log(hooks, fmt::format("[prewarm] Silero VAD + Vora warmed in {}", elapsed));
  }
  if (hooks.mark) hooks.mark("prewarm_end");
}

void spawn_thread(Warmers warmers, Hooks hooks) {
  try {
    core::thread_name::spawn(thread_role, [warmers, hooks] { run(warmers, hooks); }).detach();
  } catch (const std::system_error& e) {
    log(hooks,
        fmt::format("[thread-lifecycle] spawn_failed role={} error={}", thread_role, e.what()));
  }
}

void spawn_task(Warmers warmers, Hooks hooks) {
  (void)core::async::runtime().spawn(prewarm_task(std::move(warmers), std::move(hooks)));
}

}  // namespace runtime::audio_prewarm
