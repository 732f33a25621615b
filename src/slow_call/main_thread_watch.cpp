#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "core/thread_name.h"
#include "db/user_db/plog.h"
#include "logging/detailed_log.h"
#include "logging/logging.h"
#include "slow_call/slow_call.h"

namespace slow_call {
namespace {

constexpr const char* watch_thread_name = "main-thread-watch";

Status spawn_detached(std::string name, std::function<void()> body) {
  try {
    core::thread_name::spawn(std::move(name), std::move(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return error(e.code().message());
  } catch (const std::exception& e) {
    return error(e.what());
  }
}

}  // namespace

struct MainThreadWatch::Impl {
  explicit Impl(WatchOptions opts)
      : options(std::move(opts)), sent_at(options.clock->monotonic_now()) {}

  void record(std::string_view event_class, std::string_view command,
              std::chrono::nanoseconds elapsed) const {
    if (options.persistence_log != nullptr) {
      log_to(*options.persistence_log, event_class, command, elapsed);
    } else {
      log(event_class, command, elapsed);
    }
  }

  const WatchOptions options;
  // The number of the last ping the main thread answered. Shared with the posted
  // tasks, which may run after the watch has ended.
  const std::shared_ptr<std::atomic<std::uint64_t>> answered =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t ping = 0;
  core::clock::MonoTime sent_at;
  bool reported_stuck = false;  // for the current ping
  std::string stuck_command;    // the command named by the last stuck record
};

MainThreadWatch::MainThreadWatch(WatchOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

MainThreadWatch::~MainThreadWatch() = default;

bool MainThreadWatch::tick() {
  Impl& s = *impl_;
  const std::chrono::nanoseconds waited = s.options.clock->monotonic_now() - s.sent_at;
  if (s.answered->load(std::memory_order_relaxed) != s.ping) {
    if (waited >= stuck_after && !s.reported_stuck) {
      s.stuck_command = on_main().value_or("none");
      s.record("main_thread_stuck", s.stuck_command, waited);
      s.reported_stuck = true;
    }
    return true;
  }
  if (s.reported_stuck) s.record("main_thread_recovered", s.stuck_command, waited);
  s.reported_stuck = false;
  s.sent_at = s.options.clock->monotonic_now();
  ++s.ping;
  auto answer = [answered = s.answered, ping = s.ping] {
    answered->store(ping, std::memory_order_relaxed);
  };
  return s.options.post_to_main(std::move(answer));
}

void MainThreadWatch::run() {
  do {
    impl_->options.clock->sleep_for(ping_interval);
  } while (tick());
}

void watch_main_thread(WatchOptions options) {
  SpawnThread spawn = options.spawn ? options.spawn : SpawnThread(&spawn_detached);
  logging::DetailedLog* detailed_log = options.detailed_log;
  auto body = [options = std::move(options)]() mutable {
    MainThreadWatch watch(std::move(options));
    watch.run();
  };
  const Status started = spawn(watch_thread_name, std::move(body));
  if (started.has_value()) return;
  if (detailed_log != nullptr) {
    detailed_log->write("[SlowCall] main-thread watcher did not start: {}", started.error());
  } else {
    logging::write("[SlowCall] main-thread watcher did not start: {}", started.error());
  }
}

}  // namespace slow_call
