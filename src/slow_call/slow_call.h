// Slow-call records: notices work that blocks too long and records it in the
// persistence log as the event "slow_call" (key "-", detail "command=<name>
// ms=<whole milliseconds>", uid of the last opened user database). Four classes:
//   "main_thread"            a synchronous IPC command held the main thread 100 ms
//                            or more (written by the command router)
//   "background"             a job run through off_main() took 100 ms or more
//   "main_thread_stuck"      the main thread left a ping unanswered for 1 s; the
//   "main_thread_recovered"  record names the command that was running ("none"),
//                            and a second record follows when the ping is answered
// Records carry command and job names only, never arguments or results.
//
// Threads: set_on_main() belongs to the main thread (the router); the watch thread
// reads the slot under its mutex. log() may run on any thread. off_main() awaits a
// blocking-pool job from a coroutine. Nothing here reports errors: a record that
// cannot be written is dropped by the persistence log.
//
//   auto rows = co_await slow_call::off_main("db_get_rows", [db] { return db->rows(); });
//
//   slow_call::watch_main_thread({.post_to_main = [&desktop](std::function<void()> task) {
//     return desktop.post_to_main(std::move(task));  // false once the event loop has ended
//   }});
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/blocking_pool.h"
#include "core/clock.h"
#include "core/result.h"

namespace db::user_db::plog {
class PersistenceLog;
}  // namespace db::user_db::plog
namespace logging {
class DetailedLog;
}  // namespace logging

namespace slow_call {

// Work that holds its thread this long or longer is recorded.
inline constexpr std::chrono::milliseconds slow_threshold{100};
// The watch pings the main thread this often, never with two pings outstanding.
inline constexpr std::chrono::milliseconds ping_interval{250};
// A ping unanswered for this long marks the main thread as stuck.
inline constexpr std::chrono::seconds stuck_after{1};

// Whether a measured duration is at or above slow_threshold.
bool is_slow(std::chrono::nanoseconds elapsed);

// Stores the name of the IPC command now running on the main thread (nothing:
// none) and returns what the slot held before.
std::optional<std::string> set_on_main(std::optional<std::string> command);
// A copy of the slot.
std::optional<std::string> on_main();

// Writes one slow-call record to the process's persistence log.
void log(std::string_view event_class, std::string_view command, std::chrono::nanoseconds elapsed);
// The same record into another persistence log.
void log_to(db::user_db::plog::PersistenceLog& persistence_log, std::string_view event_class,
            std::string_view command, std::chrono::nanoseconds elapsed);

struct OffMainOptions {
  // Times the job. Must outlive it.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // Where a "background" record goes; null: the process's persistence log.
  // Must outlive the job.
  db::user_db::plog::PersistenceLog* persistence_log = nullptr;
  // Null: the process's blocking pool.
  core::async::BlockingPool* pool = nullptr;
};

// Runs job() on the blocking pool, times it there and records it as "background"
// under `name` when it took slow_threshold or more; a job that throws is not
// recorded. The result is the pool's: job's value, its own Result unchanged, or
// the pool's error text when it threw or never ran.
template <class F>
boost::asio::awaitable<core::async::TaskResult<std::invoke_result_t<F&>>> off_main(
    std::string name, F job, OffMainOptions options = {}) {
  using R = std::invoke_result_t<F&>;
  core::async::BlockingPool& pool =
      options.pool != nullptr ? *options.pool : core::async::blocking_pool();
  auto timed = [name = std::move(name), job = std::move(job), options]() mutable -> R {
    const core::clock::MonoTime start = options.clock->monotonic_now();
    const auto finish = [&] {
      const std::chrono::nanoseconds elapsed = options.clock->monotonic_now() - start;
      if (!is_slow(elapsed)) return;
      if (options.persistence_log != nullptr) {
        log_to(*options.persistence_log, "background", name, elapsed);
      } else {
        log("background", name, elapsed);
      }
    };
    if constexpr (std::is_void_v<R>) {
      job();
      finish();
    } else {
      R result = job();
      finish();
      return result;
    }
  };
  return pool.run(std::move(timed));
}

// ---------------------------------------------------------------------------
// The main-thread watch.

// Posts `task` to the desktop event loop, to run on the main thread; answers
// false when the loop has ended and the task will never run.
using PostToMain = std::function<bool(std::function<void()> task)>;
// Starts a thread named `name` running `body`, or answers why it could not.
using SpawnThread = std::function<Status(std::string name, std::function<void()> body)>;

struct WatchOptions {
  // Required.
  PostToMain post_to_main;
  // Measures how long a ping waits; its sleep_for() paces the ticks. Must outlive
  // the watch.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // Where records go; null: the process's persistence log. Must outlive the watch.
  db::user_db::plog::PersistenceLog* persistence_log = nullptr;
  // Empty: a detached thread with the full thread name.
  SpawnThread spawn;
  // Where a failed start is told; null: the process's detailed log.
  logging::DetailedLog* detailed_log = nullptr;
};

// The watchdog, one tick at a time. States: waiting for the answer to the
// current ping (ping 0 counts as answered at the start); reported stuck for that
// ping; ended (a post failed). tick() performs every move.
//
// Home: the watch thread (tests: the test's thread). The answered ping number is
// written by the posted task on the main thread and read here without a lock; a
// stale read only delays noticing the answer by one tick.
class MainThreadWatch {
 public:
  // Ping 0, sent now.
  explicit MainThreadWatch(WatchOptions options);
  ~MainThreadWatch();
  MainThreadWatch(const MainThreadWatch&) = delete;
  MainThreadWatch& operator=(const MainThreadWatch&) = delete;

  // The work after one ping interval: when the current ping was answered, records
  // the recovery if it had been reported stuck, then sends the next ping; when it
  // waited stuck_after or more and was not reported yet, records it as stuck with
  // the command on the main thread. Answers false when the event loop has ended
  // (the post failed): the watch is over.
  bool tick();

  // Sleeps ping_interval and ticks, until tick() answers false.
  void run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Starts the thread "main-thread-watch" running a MainThreadWatch until the event
// loop ends. When the thread cannot be started and detailed logging is on, writes
// "[SlowCall] main-thread watcher did not start: <error>" there; nothing else.
void watch_main_thread(WatchOptions options);

}  // namespace slow_call
