// The process's async runtime: one Asio io_context run by a small pool of
// named threads ("async-worker-0", "async-worker-1", ...), on which the
// application's coroutines run. Blocking work (SQL, files, inference) does not
// belong here: it goes to the blocking pool (core/blocking_pool.h).
//
//   core::async::Runtime& rt = core::async::runtime();   // the process's one
//   auto handle = rt.spawn(fetch_calendar(account));     // awaitable<Result<Events>>
//   Result<Events> events = co_await handle.join(core::async::join_error_prefix("sync"));
//
// States, in order: created (threads not started; spawned work waits),
// running (start()), stopped (stop(): the threads leave as soon as their
// current handler returns; queued and suspended work is neither run nor
// destroyed yet), joined (join(): the threads have ended and every task that
// had not finished has been destroyed, its handle reporting "task was
// cancelled"). Each call moves forward only; start() after stop() does nothing.
//
// Threads: start(), stop(), spawn() and the accessors may be called from any
// thread. join() blocks until the threads end: never call it from a runtime
// thread, nor from a thread a runtime task is waiting for. The destructor stops
// and joins. executor() and make_strand() must not be used after join().
// Spawned tasks run on their own strand, so a task's code never runs on two
// threads at once and Asio's cancellation (deadlines, awaitable operators) is
// safe inside it; different tasks run in parallel and in no guaranteed order.
// A handler that throws out of run() is reported on stderr and the thread goes
// on running; coroutines started with spawn() catch their own failures.
//
// Failure: a spawned task's exception, or its destruction before it finished,
// reaches its JoinHandle as an error text (core/async_failure.h); nothing is
// thrown across the runtime's boundary.
//
// Compiler hazard (g++ 12): a capturing lambda or a braced aggregate created
// as a temporary in a full-expression that contains co_await is destroyed
// twice, which corrupts whatever it captured (shared_ptr counts, strings).
// Bind such objects to a named local first and move it in:
//   auto read = [db, id] { return db->load(id); };     // not inline below
//   auto row = co_await core::async::run_blocking(std::move(read));
// Lambdas without captures, or capturing only references and pointers, and
// objects returned by a function call are not affected.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/async_failure.h"
#include "core/async_oneshot.h"

namespace core::async {

struct RuntimeOptions {
  // 0: the number of cores, at least 2 and at most 4 (the runtime's threads
  // only switch between coroutines; more would just contend).
  std::size_t threads = 0;
  // Threads are named "<prefix>-<index>".
  std::string thread_name_prefix = "async-worker";
};

// The end of a task started by Runtime::spawn(). Dropping the handle detaches
// the task, which runs on. The result can be collected once, by join() or by
// wait().
template <class T>
class JoinHandle {
 public:
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept = default;

  // Waits on the awaiting coroutine's executor. The task's value, its own
  // Result unchanged, or error(failure_prefix + cause). The handle must stay
  // alive until the returned awaitable has started.
  boost::asio::awaitable<TaskResult<T>> join(std::string failure_prefix = {}) {
    std::optional<detail::Outcome<T>> outcome = co_await receiver_.receive();
    co_return finish(std::move(outcome), failure_prefix);
  }

  // Blocks the calling thread until the task ends. Never call it on a runtime
  // thread: the task may need that thread to finish.
  TaskResult<T> wait(std::string_view failure_prefix = {}) {
    return finish(receiver_.wait(), failure_prefix);
  }

 private:
  friend class Runtime;
  explicit JoinHandle(OneshotReceiver<detail::Outcome<T>> receiver)
      : receiver_(std::move(receiver)) {}

  static TaskResult<T> finish(std::optional<detail::Outcome<T>> outcome,
                              std::string_view failure_prefix) {
    if (!outcome.has_value()) {
      outcome.emplace(std::unexpected(std::string(task_cancelled_text)));
    }
    return detail::to_task_result(std::move(*outcome), failure_prefix);
  }

  OneshotReceiver<detail::Outcome<T>> receiver_;
};

namespace detail {

// Runs `task` and hands its outcome to `sender`. If the frame is destroyed
// first, the sender goes with it and the receiver sees the oneshot closed.
template <class T>
boost::asio::awaitable<void> deliver_outcome(boost::asio::awaitable<T> task,
                                             OneshotSender<Outcome<T>> sender) {
  sender.send(co_await outcome_of(std::move(task)));
}

}  // namespace detail

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void start();
  void stop();
  void join();

  std::size_t thread_count() const;

  // The io_context's executor: handlers posted here run on any runtime thread.
  boost::asio::any_io_executor executor() const;
  // A new strand on the io_context, for objects that need one home.
  boost::asio::any_io_executor make_strand() const;

  // Starts `task` on a new strand. Before start(), the task waits for it;
  // after join(), it is destroyed unstarted and its handle reports "task was
  // cancelled".
  template <class T>
  JoinHandle<T> spawn(boost::asio::awaitable<T> task) {
    auto [sender, receiver] = make_oneshot<detail::Outcome<T>>();
    spawn_detached(detail::deliver_outcome(std::move(task), std::move(sender)));
    return JoinHandle<T>(std::move(receiver));
  }

 private:
  struct Impl;
  void spawn_detached(boost::asio::awaitable<void> task);

  std::unique_ptr<Impl> impl_;
};

// The process-wide runtime, created with default options and started on first
// use; stopped and joined at process exit unless the application does so
// first.
Runtime& runtime();

}  // namespace core::async
